import { useEffect, useRef } from 'react';
import {
  Activity,
  Folder,
  GitBranch,
  PanelRightClose,
  PanelRightOpen,
  Play,
  Radar,
  Search,
  SquareTerminal,
  TerminalSquare,
} from 'lucide-react';
import { WindowControls } from '../../components/WindowControls';
import { SelectControl } from '../../components/SelectControl';
import { OpenInButton } from '../../components/OpenInButton';
import { pageStore, usePageStore } from '../../lib/store/store';
import { PANEL_MODES, type PanelMode } from './terminalPrefs';

const MODE_ICONS: Record<PanelMode, typeof Activity> = {
  activity: Activity,
  radar: Radar,
  git: GitBranch,
  files: Folder,
  search: Search,
};

/** Which tab a workspace switch activates: the newest other tab of it, else its first, else none. */
export function tabForWorkspace(
  tabs: { id: string; workspaceId: string; lastActiveAt: string }[],
  workspaceId: string,
  activeTabId: string | null,
): string | null {
  const own = tabs
    .map((t, i) => ({ t, i }))
    .filter(({ t }) => t.workspaceId === workspaceId)
    .sort((a, b) => b.t.lastActiveAt.localeCompare(a.t.lastActiveAt) || a.i - b.i)
    .map(({ t }) => t);
  return (own.find((t) => t.id !== activeTabId) ?? own[0])?.id ?? null;
}

export interface ProjectBarProps {
  rightPanelCollapsed: boolean;
  onToggleRightPanel(): void;
  terminalDockOpen: boolean;
  onToggleTerminalDock(): void;
  runtimeConsoleOpen: boolean;
  onToggleRuntimeConsole(): void;
  launchScript: string | null;
  launchScriptEditorOpen: boolean;
  launchScriptDraft: string;
  launchScriptSaving: boolean;
  onRunLaunchScript(): void;
  onOpenLaunchScriptEditor(): void;
  onCloseLaunchScriptEditor(): void;
  onLaunchScriptDraftChange(text: string): void;
  onSaveLaunchScript(): void;
  panelMode: PanelMode;
  onSelectPanelMode(mode: PanelMode): void;
}

export function ProjectBar(props: ProjectBarProps) {
  const workspaces = usePageStore((s) => s.workspaces);
  const activeTabId = usePageStore((s) => s.activeTerminalTabId);
  const tab = usePageStore((s) => s.terminalTabs.find((t) => t.id === s.activeTerminalTabId));
  const workspace = workspaces.find((w) => w.id === tab?.workspaceId);
  const scriptBox = useRef<HTMLDivElement>(null);
  const { launchScriptEditorOpen, onCloseLaunchScriptEditor } = props;
  useEffect(() => {
    if (!launchScriptEditorOpen) return;
    const onDown = (e: MouseEvent) => {
      if (!scriptBox.current?.contains(e.target as Node)) onCloseLaunchScriptEditor();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !e.defaultPrevented) onCloseLaunchScriptEditor();
    };
    window.addEventListener('mousedown', onDown);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('mousedown', onDown);
      window.removeEventListener('keydown', onKey);
    };
  }, [launchScriptEditorOpen, onCloseLaunchScriptEditor]);
  // Without a workspace the bar is not shown; the borderless window keeps its controls.
  if (!tab || !workspace)
    return (
      <div className="absolute top-[10px] right-2 z-30">
        <WindowControls />
      </div>
    );
  const actions = pageStore.store.getState();
  const switchTo = (id: string) => {
    if (id === workspace.id) return;
    const s = pageStore.store.getState();
    const target = tabForWorkspace(s.terminalTabs, id, activeTabId);
    if (target) void actions.setActiveTerminalTab(target);
    else actions.createTerminalTab(id);
  };
  const hasScript = Boolean(props.launchScript?.trim());
  const toggle = (
    on: boolean,
    onLabel: string,
    offLabel: string,
    icon: React.ReactNode,
    onClick: () => void,
  ) => (
    <button
      type="button"
      aria-label={on ? onLabel : offLabel}
      title={on ? onLabel : offLabel}
      aria-pressed={on}
      onClick={onClick}
      className={`rounded-md p-1.5 ${on ? 'bg-slate-800 text-white' : 'hover:bg-gray-100'}`}
    >
      {icon}
    </button>
  );
  return (
    <header
      className="flex h-12 shrink-0 items-center gap-2 border-b border-[var(--color-border)] px-3"
      data-project-bar=""
    >
      <SelectControl
        label="切换工作区"
        className="w-[min(360px,52vw)]"
        value={workspace.id}
        items={workspaces.map((w) => ({
          value: w.id,
          label: w.name,
          icon: <Folder size={14} aria-hidden="true" />,
        }))}
        onChange={switchTo}
      />
      {tab.planMode && <span className="rounded bg-amber-100 px-2 text-xs text-amber-800">plan only</span>}
      <div className="ml-auto flex items-center gap-1.5">
        <OpenInButton path={workspace.rootPath} remote={workspace.locationKind === 'ssh'} />
        <div ref={scriptBox} className="relative">
          <button
            type="button"
            aria-label={hasScript ? '运行启动脚本' : '设置启动脚本'}
            title={hasScript ? '运行启动脚本' : '设置启动脚本'}
            className={`rounded-md p-1.5 ${hasScript ? 'bg-emerald-100 text-emerald-800' : 'hover:bg-gray-100'}`}
            onClick={props.onRunLaunchScript}
            onContextMenu={(e) => {
              e.preventDefault();
              props.onOpenLaunchScriptEditor();
            }}
          >
            <Play size={14} aria-hidden="true" />
          </button>
          {props.launchScriptEditorOpen && (
            <div
              className="absolute top-full right-0 z-40 mt-1 w-80 rounded-md border bg-white p-3 shadow-lg"
              role="dialog"
              aria-label="启动脚本"
            >
              <div className="mb-1 text-sm font-semibold">启动脚本</div>
              <textarea
                rows={6}
                aria-label="启动脚本"
                placeholder="例如 npm run dev"
                value={props.launchScriptDraft}
                onChange={(e) => props.onLaunchScriptDraftChange(e.target.value)}
                className="w-full rounded border p-1 font-mono text-xs"
              />
              <div className="mt-2 flex justify-end gap-2">
                <button
                  type="button"
                  className="rounded border px-2 py-0.5 text-sm"
                  onClick={props.onCloseLaunchScriptEditor}
                >
                  取消
                </button>
                <button
                  type="button"
                  disabled={props.launchScriptSaving}
                  className="rounded bg-slate-800 px-2 py-0.5 text-sm text-white"
                  onClick={props.onSaveLaunchScript}
                >
                  {props.launchScriptSaving ? '保存中...' : '保存'}
                </button>
              </div>
            </div>
          )}
        </div>
        {toggle(
          props.runtimeConsoleOpen,
          '收起运行控制台',
          '打开运行控制台',
          <SquareTerminal size={14} aria-hidden="true" />,
          props.onToggleRuntimeConsole,
        )}
        {toggle(
          props.terminalDockOpen,
          '收起终端面板',
          '打开终端面板',
          <TerminalSquare size={14} aria-hidden="true" />,
          props.onToggleTerminalDock,
        )}
        <button
          type="button"
          aria-label={props.rightPanelCollapsed ? '展开右侧边栏' : '收起右侧边栏'}
          title={props.rightPanelCollapsed ? '展开右侧边栏' : '收起右侧边栏'}
          className="rounded-md p-1.5 hover:bg-gray-100"
          onClick={props.onToggleRightPanel}
        >
          {props.rightPanelCollapsed ? (
            <PanelRightOpen size={14} aria-hidden="true" />
          ) : (
            <PanelRightClose size={14} aria-hidden="true" />
          )}
        </button>
        {props.rightPanelCollapsed && <WindowControls />}
      </div>
      {!props.rightPanelCollapsed && (
        <div className="flex w-[380px] min-w-[340px] items-center gap-1 border-l border-[var(--color-border)] pl-2">
          {PANEL_MODES.map(([id, label]) => {
            const Icon = MODE_ICONS[id];
            return (
              <button
                key={id}
                type="button"
                aria-label={label}
                title={label}
                aria-pressed={props.panelMode === id}
                onClick={() => props.onSelectPanelMode(id)}
                className={`rounded p-1.5 ${props.panelMode === id ? 'bg-gray-200' : 'hover:bg-gray-100'}`}
              >
                <Icon size={14} aria-hidden="true" />
              </button>
            );
          })}
          <div className="ml-auto">
            <WindowControls />
          </div>
        </div>
      )}
    </header>
  );
}
