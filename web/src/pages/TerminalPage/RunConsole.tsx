import { useEffect, useRef, useState } from 'react';
import { Eraser, Play, Square, ArrowDownToLine, WrapText, Palette } from 'lucide-react';
import { SelectControl } from '../../components/SelectControl';
import { PRESET_LABELS, goalList, lineKind, lineTokens, shownLines } from './runConsoleState';
import { ResizeStrip, useBottomPanelHeight } from './rowResize';
import { write } from '../../lib/localPrefs';
import { KEYS } from './terminalPrefs';
import type { RunConsoleController } from './useRunConsole';

export { useRunConsole, type RunConsoleController } from './useRunConsole';

const STATUS_LABELS = {
  idle: 'Idle',
  starting: 'Starting',
  running: 'Running',
  stopped: 'Stopped',
  error: 'Error',
};

function readTheme(): 'classic' | 'new-ui' {
  return localStorage.getItem(KEYS.consoleTheme) === 'classic' ? 'classic' : 'new-ui';
}

export function RunConsoleView({ controller }: { controller: RunConsoleController }) {
  const { state } = controller;
  const {
    height,
    startDrag: dragTo,
    ref: panelRef,
  } = useBottomPanelHeight(KEYS.consoleHeight, 240, [160, 640]);
  const [theme, setTheme] = useState(readTheme);
  const [resizing, setResizing] = useState(false);
  const [narrow, setNarrow] = useState(false);
  const output = useRef<HTMLDivElement>(null);
  const row = useRef<HTMLDivElement>(null);
  const lines = shownLines(state.log, state.error);

  useEffect(() => {
    if (state.autoScroll && output.current) output.current.scrollTop = output.current.scrollHeight;
  }, [state.log, state.error, state.autoScroll]);
  useEffect(() => {
    const el = row.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setNarrow(el.clientWidth < 540));
    observer.observe(el);
    return () => observer.disconnect();
  }, [state.visible]);

  if (!state.visible) return null;
  const busy = state.status === 'starting' || state.status === 'running';
  const goals = goalList(state.commandInput, state.commandPresetId);
  const goalItems = [
    ...goals.groups.flatMap((g) => g.goals.map((goal) => ({ value: goal, label: goal, group: g.label }))),
    { value: 'Custom', label: 'Custom' },
  ];
  const startDrag = (event: React.MouseEvent) => {
    if (event.button !== 0) return;
    setResizing(true);
    dragTo(event, () => setResizing(false));
  };
  const iconButton = (
    label: string,
    icon: React.ReactNode,
    onClick: () => void,
    options: { disabled?: boolean; pressed?: boolean } = {},
  ) => (
    <button
      type="button"
      aria-label={label}
      title={label}
      aria-pressed={options.pressed}
      disabled={options.disabled}
      onClick={onClick}
      className={`rounded p-1 disabled:opacity-40 ${options.pressed ? 'bg-slate-600 text-white' : ''}`}
    >
      {icon}
    </button>
  );
  return (
    <section
      className={`flex shrink-0 flex-col border-t border-[var(--color-border)] bg-slate-900 text-slate-100 is-idea-${theme} ${resizing ? 'is-resizing' : ''}`}
      ref={panelRef}
      style={{ height }}
      data-run-console=""
    >
      <ResizeStrip label="Resize runtime console" onMouseDown={startDrag} />
      <div className="flex items-center gap-2 px-3 py-1 text-xs">
        <strong>Run Console</strong>
        <span className="rounded bg-slate-700 px-1.5" data-run-status={state.status}>
          {STATUS_LABELS[state.status]}
        </span>
        {state.exitCode !== null && (
          <span
            className={`rounded px-1.5 ${state.exitCode === 0 ? 'bg-emerald-700' : 'bg-red-700'}`}
            data-run-exit=""
          >
            Exit {state.exitCode}
          </span>
        )}
        {state.truncated && <span className="text-amber-300">Showing latest 5000 lines</span>}
      </div>
      <div ref={row} className="flex items-center gap-2 px-3 pb-1 text-slate-900">
        <SelectControl
          size="sm"
          placement="above"
          label="Preset"
          value={state.commandPresetId}
          items={controller.presetOptions.map((id) => ({ value: id, label: PRESET_LABELS[id] ?? id }))}
          onChange={controller.onSelectRuntimeCommandPreset}
        />
        <SelectControl
          size="sm"
          placement="above"
          label="Goal"
          className={narrow ? 'w-20' : ''}
          disabled={!goals.prefix || goals.groups.length === 0}
          value={goals.current}
          display={
            <span className="truncate">
              {!goals.prefix || goals.groups.length === 0 ? 'Goal' : goals.current}
            </span>
          }
          items={goalItems}
          onChange={(goal) => {
            if (goal !== 'Custom' && goals.prefix)
              controller.onChangeRuntimeCommandInput(`${goals.prefix} ${goal}`);
          }}
        />
        <input
          aria-label="Command"
          placeholder="Enter run command"
          spellCheck={false}
          autoCapitalize="off"
          autoCorrect="off"
          value={state.commandInput}
          onChange={(e) => controller.onChangeRuntimeCommandInput(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !busy) controller.onRunProject();
          }}
          className="min-w-0 flex-1 rounded border border-slate-600 bg-slate-800 px-2 py-0.5 font-mono text-xs text-slate-100"
        />
        <div className="flex items-center gap-1 text-slate-100">
          {iconButton('Run project', <Play size={14} aria-hidden="true" />, controller.onRunProject, {
            disabled: busy,
          })}
          {iconButton('Stop run', <Square size={14} aria-hidden="true" />, controller.onStopProject, {
            disabled: !busy,
          })}
          {iconButton('Clear logs', <Eraser size={14} aria-hidden="true" />, controller.onClearRuntimeLogs)}
          {iconButton(
            state.autoScroll ? 'Auto scroll on' : 'Auto scroll off',
            <ArrowDownToLine size={14} aria-hidden="true" />,
            controller.onToggleRuntimeAutoScroll,
            { pressed: state.autoScroll },
          )}
          {iconButton(
            state.wrapLines ? 'Wrap off' : 'Wrap on',
            <WrapText size={14} aria-hidden="true" />,
            controller.onToggleRuntimeWrapLines,
            { pressed: state.wrapLines },
          )}
          {iconButton(
            `Switch to ${theme === 'classic' ? 'New UI' : 'Classic'}`,
            <Palette size={14} aria-hidden="true" />,
            () => {
              const next = theme === 'classic' ? 'new-ui' : 'classic';
              setTheme(next);
              write(KEYS.consoleTheme, next);
            },
          )}
        </div>
      </div>
      <div
        ref={output}
        className={`min-h-0 flex-1 overflow-auto px-3 pb-2 font-mono text-xs ${state.wrapLines ? 'whitespace-pre-wrap' : 'whitespace-pre'}`}
        data-run-output=""
      >
        {lines.map((line, i) => {
          const kind = lineKind(line);
          return (
            <div
              key={i}
              className={kind === 'system' ? 'text-sky-300' : kind === 'error' ? 'text-red-300' : ''}
              data-line-kind={kind}
            >
              {lineTokens(line).map((t, j) =>
                t.className ? (
                  <span key={j} className={t.className}>
                    {t.text}
                  </span>
                ) : (
                  t.text
                ),
              )}
            </div>
          );
        })}
      </div>
    </section>
  );
}
