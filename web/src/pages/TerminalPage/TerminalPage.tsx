import { lazy, Suspense, useCallback, useEffect, useRef, useState } from 'react';
import { ChatConversation } from '../../components/chat/ChatConversation';
import { ChatPromptBar } from '../../components/chat/ChatPromptBar';
import { FilePreviewPane } from '../../components/chat/FilePreviewPane';
import { pageStore, usePageStore } from '../../lib/store/store';
import type { WorkspaceRecord } from '../../lib/store/records';
import { PREVIEW_INITIAL_HEIGHT, PreviewSplit } from './PreviewSplit';
import { ProjectBar } from './ProjectBar';
import { RunConsoleView, useRunConsole } from './RunConsole';
import { TerminalDock, useDockController } from './TerminalDock';
import {
  KEYS,
  readBool,
  readLaunchScripts,
  readPanelMode,
  saveLaunchScript,
  type PanelMode,
} from './terminalPrefs';
import { write } from '../../lib/localPrefs';

const WorkspaceRightPanel = lazy(() => import('./rightPanel/WorkspaceRightPanel'));

const PERSISTENCE_NOTICE = 'projectbar-persistence-issue';
const LAUNCH_NOTICE = 'projectbar-launch-script-error';
const PERSISTENCE_NOTICE_MS = 8000;

function sameWorkspace(a: WorkspaceRecord | undefined, b: WorkspaceRecord | undefined): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return (Object.keys(a) as (keyof WorkspaceRecord)[]).every((k) => a[k] === b[k]);
}

/** The active tab's workspace, the same object while its fields stay the same. */
function useActiveWorkspace(): WorkspaceRecord | undefined {
  const found = usePageStore((s) => {
    const tab = s.terminalTabs.find((t) => t.id === s.activeTerminalTabId);
    return tab ? s.workspaces.find((w) => w.id === tab.workspaceId) : undefined;
  });
  const [kept, setKept] = useState(found);
  if (!sameWorkspace(kept, found)) {
    setKept(found);
    return found;
  }
  return kept;
}

function useLaunchScript(
  root: string | null,
  openConsole: () => void,
  runWith: (command: string) => Promise<void>,
) {
  const [scripts, setScripts] = useState(readLaunchScripts);
  const stored = root ? scripts[root] : undefined;
  const script = stored && stored.trim() ? stored : null;
  const [editorOpen, setEditorOpen] = useState(false);
  const [draft, setDraft] = useState(script ?? '');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [seen, setSeen] = useState({ root, script });
  if (seen.root !== root || seen.script !== script) {
    setSeen({ root, script });
    setEditorOpen(false);
    setDraft(script ?? '');
    setError(null);
  }
  const openEditor = () => {
    setDraft(script ?? '');
    setEditorOpen(true);
    setError(null);
  };
  return {
    launchScript: script,
    editorOpen,
    draft,
    saving,
    error,
    onOpenEditor: openEditor,
    onCloseEditor: () => {
      setEditorOpen(false);
      setError(null);
    },
    onDraftChange: setDraft,
    onSave: () => {
      if (!root) return;
      setSaving(true);
      setError(null);
      try {
        setScripts(saveLaunchScript(root, draft));
        setEditorOpen(false);
      } catch (e) {
        setError(e instanceof Error ? e.message : String(e));
      } finally {
        setSaving(false);
      }
    },
    onRun: () => {
      if (!script) {
        openEditor();
        return;
      }
      setError(null);
      openConsole();
      runWith(script.trim()).catch((e: unknown) => setError(e instanceof Error ? e.message : String(e)));
    },
  };
}

/** The workbench: project bar, conversation, right panel and one bottom panel. */
export function TerminalPage() {
  const tabId = usePageStore((s) => s.activeTerminalTabId);
  const persistenceIssue = usePageStore((s) => s.persistenceIssue);
  const workspace = useActiveWorkspace();
  const preview = usePageStore((s) => (tabId ? s.chatFilePreviewsByTab[tabId] : undefined));
  const draftPrompt = usePageStore((s) => s.terminalTabs.find((t) => t.id === tabId)?.draftPrompt ?? '');
  const actions = pageStore.store.getState();
  const [rightCollapsed, setRightCollapsed] = useState(() => readBool(KEYS.rightPanelCollapsed, true));
  const [panelMode, setPanelMode] = useState<PanelMode>(readPanelMode);
  const [statusCollapsed, setStatusCollapsed] = useState(() => readBool(KEYS.statusPanelCollapsed, false));
  const column = useRef<HTMLDivElement>(null);
  const [previewHeight, setPreviewHeight] = useState(PREVIEW_INITIAL_HEIGHT);
  const dock = useDockController();
  const run = useRunConsole(workspace?.id ?? null);
  const consoleVisible = run.state.visible;

  useEffect(() => {
    if (tabId) void actions.hydrateTerminalSession(tabId);
  }, [tabId, actions]);

  // One bottom panel at a time; the console may show by itself when output arrives.
  const { open: dockOpen, closeDock, openDock } = dock;
  useEffect(() => {
    if (dockOpen && consoleVisible) closeDock();
  }, [dockOpen, consoleVisible, closeDock]);
  const { onOpenRuntimeConsole, onCloseRuntimeConsole } = run;
  const toggleConsole = () => {
    if (consoleVisible) onCloseRuntimeConsole();
    else {
      closeDock();
      onOpenRuntimeConsole();
    }
  };
  const toggleDock = () => {
    if (dockOpen) closeDock();
    else {
      onCloseRuntimeConsole();
      openDock();
    }
  };
  const openConsole = useCallback(() => {
    closeDock();
    onOpenRuntimeConsole();
  }, [closeDock, onOpenRuntimeConsole]);
  const launch = useLaunchScript(workspace?.rootPath ?? null, openConsole, run.onRunProjectWithCommand);

  useEffect(() => {
    if (!persistenceIssue) {
      actions.removeFloatingNotification(PERSISTENCE_NOTICE);
      return;
    }
    actions.upsertFloatingNotification({
      id: PERSISTENCE_NOTICE,
      eyebrow: 'Workspace Status',
      title: 'Persistence warning',
      message: persistenceIssue,
      tone: 'warning',
    });
    const timer = setTimeout(
      () => actions.removeFloatingNotification(PERSISTENCE_NOTICE),
      PERSISTENCE_NOTICE_MS,
    );
    return () => clearTimeout(timer);
  }, [persistenceIssue, actions]);
  useEffect(() => {
    if (!launch.error) {
      actions.removeFloatingNotification(LAUNCH_NOTICE);
      return;
    }
    actions.upsertFloatingNotification({
      id: LAUNCH_NOTICE,
      eyebrow: 'Launch Script',
      title: 'Project bar action failed',
      message: launch.error,
      tone: 'error',
    });
  }, [launch.error, actions]);
  useEffect(
    () => () => {
      actions.removeFloatingNotification(PERSISTENCE_NOTICE);
      actions.removeFloatingNotification(LAUNCH_NOTICE);
    },
    [actions],
  );

  return (
    <section
      className="relative flex h-full w-full flex-col"
      data-route-frame="terminal"
      data-tab-id={tabId ?? ''}
      data-workspace-id={workspace?.id ?? ''}
    >
      <ProjectBar
        rightPanelCollapsed={rightCollapsed}
        onToggleRightPanel={() => {
          write(KEYS.rightPanelCollapsed, String(!rightCollapsed));
          setRightCollapsed(!rightCollapsed);
        }}
        terminalDockOpen={dockOpen}
        onToggleTerminalDock={toggleDock}
        runtimeConsoleOpen={consoleVisible}
        onToggleRuntimeConsole={toggleConsole}
        launchScript={launch.launchScript}
        launchScriptEditorOpen={launch.editorOpen}
        launchScriptDraft={launch.draft}
        launchScriptSaving={launch.saving}
        onRunLaunchScript={launch.onRun}
        onOpenLaunchScriptEditor={launch.onOpenEditor}
        onCloseLaunchScriptEditor={launch.onCloseEditor}
        onLaunchScriptDraftChange={launch.onDraftChange}
        onSaveLaunchScript={launch.onSave}
        panelMode={panelMode}
        onSelectPanelMode={(mode) => {
          setPanelMode(mode);
          write(KEYS.panelMode, mode);
        }}
      />
      <div className="flex min-h-0 flex-1">
        <div ref={column} className="flex min-w-0 flex-1 flex-col">
          {tabId && workspace && preview?.activePath && (
            <PreviewSplit container={column} height={previewHeight} onHeight={setPreviewHeight}>
              <FilePreviewPane
                tabId={tabId}
                workspace={workspace}
                preview={preview}
                draftPrompt={draftPrompt}
              />
            </PreviewSplit>
          )}
          <div className="min-h-0 flex-1">
            <ChatConversation />
          </div>
          <ChatPromptBar
            statusPanelExpanded={!rightCollapsed && !statusCollapsed}
            onToggleStatusPanel={() => {
              write(KEYS.statusPanelCollapsed, String(!statusCollapsed));
              setStatusCollapsed(!statusCollapsed);
            }}
          />
        </div>
        {!rightCollapsed && (
          <aside
            aria-label="工作区面板"
            className="flex w-[380px] min-w-[340px] flex-col border-l border-[var(--color-border)]"
            data-right-panel={panelMode}
          >
            <Suspense
              fallback={
                <p className="flex flex-1 items-center justify-center text-sm text-gray-600">
                  Loading workspace panel…
                </p>
              }
            >
              <WorkspaceRightPanel mode={panelMode} statusPanelCollapsed={statusCollapsed} />
            </Suspense>
          </aside>
        )}
      </div>
      {consoleVisible ? (
        <RunConsoleView controller={run} />
      ) : (
        <TerminalDock
          isOpen={dockOpen}
          onToggleOpen={toggleDock}
          defaultWorkspace={
            workspace ? { id: workspace.id, rootPath: workspace.rootPath, name: workspace.name } : null
          }
        />
      )}
    </section>
  );
}
