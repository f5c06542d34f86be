import { useCallback, useEffect, useRef, useState } from 'react';
import { Eraser, Play, Square, ArrowDownToLine, WrapText, Palette } from 'lucide-react';
import { bridge } from '../../lib/bridge';
import type { RuntimeLogSession } from '../../lib/bridge/types';
import { SelectControl } from '../../components/SelectControl';
import {
  PRESET_LABELS,
  RUN_PREFIX,
  appendLog,
  defaultRunState,
  goalList,
  lineKind,
  lineTokens,
  mergeSession,
  outputLine,
  presetOf,
  presetOptions,
  scanMarker,
  shownLines,
  type RunConsoleState,
  type RuntimeProfile,
} from './runConsoleState';
import { ResizeStrip, startRowResize } from './rowResize';
import { write } from '../../lib/localPrefs';
import { KEYS, readClamped } from './terminalPrefs';

const CONSOLE_TERMINAL = 'runtime-console';
const NO_PROFILES: RuntimeProfile[] = [];

function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** One run-console state per workspace, following the active one. */
export function useRunConsole(workspaceId: string | null) {
  const [states, setStates] = useState<Record<string, RunConsoleState>>({});
  // Read by the event handlers; the profile list shown is kept in state beside it.
  const profiles = useRef<Record<string, RuntimeProfile[]>>({});
  const [shownProfiles, setShownProfiles] = useState<Record<string, RuntimeProfile[]>>({});
  const tails = useRef<Record<string, string>>({});
  const active = useRef(workspaceId);
  useEffect(() => {
    active.current = workspaceId;
  });

  const update = useCallback((id: string, change: (s: RunConsoleState) => RunConsoleState) => {
    setStates((all) => ({ ...all, [id]: change(all[id] ?? defaultRunState()) }));
  }, []);

  useEffect(() => {
    const offs: Promise<() => void>[] = [
      bridge.onRuntimeLogOutput((event) => {
        if (event.terminalId !== CONSOLE_TERMINAL) return;
        const id = event.workspaceId;
        const scan = scanMarker(tails.current[id] ?? '', event.data);
        tails.current[id] = scan.tail;
        update(id, (s) => outputLine(appendLog(s, event.data), scan));
        if (scan.code !== null) void bridge.runtimeLogMarkExit(id, scan.code).catch(() => {});
      }),
      ...[bridge.onRuntimeLogStatus, bridge.onRuntimeLogExited].map((listen) =>
        listen((session: RuntimeLogSession) =>
          update(session.workspaceId, (s) =>
            mergeSession(s, session, profiles.current[session.workspaceId] ?? []),
          ),
        ),
      ),
    ];
    // Outside the desktop shell there is nothing to listen to.
    for (const off of offs) off.catch(() => {});
    return () => {
      for (const off of offs) void off.then((f) => f()).catch(() => {});
    };
  }, [update]);

  // A change of workspace hides every panel whose process is not running, from the first frame.
  const [seenWorkspace, setSeenWorkspace] = useState(workspaceId);
  if (seenWorkspace !== workspaceId) {
    setSeenWorkspace(workspaceId);
    setStates((all) => {
      const next = { ...all };
      for (const [id, s] of Object.entries(all))
        if (s.visible && s.status !== 'running' && s.status !== 'starting')
          next[id] = { ...s, visible: false };
      return next;
    });
  }

  // Gives the workspace's profiles, or null once another workspace is active.
  const loadProfiles = useCallback(
    async (id: string): Promise<RuntimeProfile[] | null> => {
      const list = await bridge.runtimeLogDetectProfiles(id).then(
        (answer) => (answer ?? []) as unknown as RuntimeProfile[],
        () => [] as RuntimeProfile[],
      );
      if (active.current !== id) return null;
      profiles.current[id] = list;
      setShownProfiles((all) => ({ ...all, [id]: list }));
      update(id, (s) => {
        const preset = presetOf(s.commandInput, list);
        return {
          ...s,
          commandPresetId:
            s.commandPresetId !== 'custom' && s.commandPresetId !== 'auto' ? s.commandPresetId : preset,
        };
      });
      return list;
    },
    [update],
  );

  useEffect(() => {
    if (!workspaceId) return;
    const id = workspaceId;
    void loadProfiles(id).then((list) => {
      if (!list) return;
      return bridge.runtimeLogGetSession(id).then(
        (session) => {
          if (session && active.current === id) update(id, (s) => mergeSession(s, session, list));
        },
        () => {},
      );
    });
  }, [workspaceId, loadProfiles, update]);

  // A workspace the page has just added is saved a moment after it becomes active; asked
  // before that, the native side answers for the start-up folder. Showing the panel asks again.
  const visible = Boolean(workspaceId && states[workspaceId]?.visible);
  useEffect(() => {
    if (workspaceId && visible) void loadProfiles(workspaceId);
  }, [workspaceId, visible, loadProfiles]);

  const state = (workspaceId && states[workspaceId]) || defaultRunState();
  const list = (workspaceId && shownProfiles[workspaceId]) || NO_PROFILES;

  const run = useCallback(
    async (command?: string) => {
      const id = active.current;
      if (!id) return;
      const current = states[id] ?? defaultRunState();
      const line = (command ?? current.commandInput).trim();
      const known = profiles.current[id] ?? [];
      const profile = known.find((p) => p.id === current.commandPresetId);
      const byProfile = profile && (line === '' || line === profile.defaultCommand.trim());
      tails.current[id] = '';
      update(id, (s) =>
        appendLog(
          {
            ...s,
            visible: true,
            status: 'starting',
            commandPreview: null,
            commandInput: line,
            commandPresetId: presetOf(line, known, byProfile ? profile.id : null),
            error: null,
            exitCode: null,
            truncated: false,
            autoScroll: true,
          },
          `\n${RUN_PREFIX} Starting at ${new Date().toLocaleTimeString()}\n`,
        ),
      );
      try {
        const session = await bridge.runtimeLogStart(
          id,
          byProfile ? { profileId: profile.id } : { commandOverride: line === '' ? null : line },
        );
        update(id, (s) => {
          const merged = mergeSession(s, session, known);
          // Output may have ended the run before the answer came.
          return s.status === 'error' || s.status === 'stopped'
            ? { ...merged, status: s.status, exitCode: s.exitCode, error: s.error }
            : { ...merged, visible: true, status: 'running' };
        });
      } catch (error) {
        const text = failureText(error);
        update(id, (s) =>
          appendLog(
            { ...s, status: 'error', error: text },
            `${RUN_PREFIX} Failed to start runtime: ${text}\n`,
          ),
        );
      }
    },
    [states, update],
  );

  const stop = useCallback(async () => {
    const id = active.current;
    if (!id) return;
    try {
      const session = await bridge.runtimeLogStop(id);
      update(id, (s) =>
        appendLog(
          { ...mergeSession(s, session, profiles.current[id] ?? []), status: 'stopped' },
          `${RUN_PREFIX} Stopped.\n`,
        ),
      );
    } catch (error) {
      const text = failureText(error);
      update(id, (s) =>
        appendLog({ ...s, status: 'error', error: text }, `${RUN_PREFIX} Failed to stop runtime: ${text}\n`),
      );
    }
  }, [update]);

  const on = (change: (s: RunConsoleState) => RunConsoleState) => () => {
    if (workspaceId) update(workspaceId, change);
  };

  return {
    state,
    presetOptions: presetOptions(list),
    onOpenRuntimeConsole: on((s) => ({ ...s, visible: true })),
    onCloseRuntimeConsole: on((s) => ({ ...s, visible: false })),
    onSelectRuntimeCommandPreset: (presetId: string) => {
      if (!workspaceId) return;
      update(workspaceId, (s) => {
        if (presetId === 'custom') return { ...s, commandPresetId: 'custom' };
        if (presetId === 'auto') return { ...s, commandPresetId: 'auto', commandInput: '' };
        const profile = list.find((p) => p.id === presetId);
        return profile ? { ...s, commandPresetId: presetId, commandInput: profile.defaultCommand } : s;
      });
    },
    onChangeRuntimeCommandInput: (text: string) => {
      if (workspaceId)
        update(workspaceId, (s) => ({ ...s, commandInput: text, commandPresetId: presetOf(text, list) }));
    },
    onRunProject: () => void run(),
    onRunProjectWithCommand: run,
    onStopProject: () => void stop(),
    onClearRuntimeLogs: () => {
      if (!workspaceId) return;
      tails.current[workspaceId] = '';
      update(workspaceId, (s) => ({ ...s, log: '', error: null, truncated: false, exitCode: null }));
    },
    onToggleRuntimeAutoScroll: on((s) => ({ ...s, autoScroll: !s.autoScroll })),
    onToggleRuntimeWrapLines: on((s) => ({ ...s, wrapLines: !s.wrapLines })),
  };
}

export type RunConsoleController = ReturnType<typeof useRunConsole>;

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
  const [height, setHeight] = useState(() => readClamped(KEYS.consoleHeight, 240, 160, 640));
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
    startRowResize(
      event,
      height,
      [160, 640],
      (next) => {
        setHeight(next);
        write(KEYS.consoleHeight, String(next));
      },
      () => setResizing(false),
    );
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
