import { useMemo, useState, type ReactNode } from 'react';
import { Navigate, Outlet, useLocation, useMatch, useNavigate, useSearchParams } from 'react-router-dom';
import {
  ArrowLeft,
  BarChart3,
  Bot,
  Boxes,
  Cable,
  FolderKanban,
  Info,
  MessagesSquare,
  PanelLeftClose,
  PanelLeftOpen,
  Plug,
  ScrollText,
  Settings,
  Sparkles,
  Store,
  Webhook,
} from 'lucide-react';
import { DragBand } from '../../components/TitleStrip';
import { WindowControls } from '../../components/WindowControls';
import { GitDrawer } from '../../components/GitPanel/GitDrawer';
import { openWorkspaceFolderOrTell } from '../../lib/services/openFolderNotice';
import { DeleteProjectDialog } from './DeleteProjectDialog';
import { usePageStore } from '../../lib/store/store';
import { AgentSettings } from './cli/AgentSettings';
import { HooksSettings } from './cli/HooksSettings';
import { McpSettings } from './cli/McpSettings';
import { PromptLibrary } from './cli/PromptLibrary';
import { VendorSettings, type VendorTab } from './cli/VendorSettings';
import { CLI_TABS } from './cli/CliTabs';
import { SkillsBrowser } from './cli/SkillsBrowser';
import { ProjectList } from './ProjectList';
import { SecretsNotice } from './SecretsNotice';
import { SshConnections } from './SshConnections';
import { SettingsSummary } from './SettingsSummary';
import { UsageStatistics } from './UsageStatistics';
import {
  SECTIONS,
  SIDEBAR_COLLAPSED_KEY,
  activeSection,
  activeWorkspaceOf,
  projectEntries,
  sectionTarget,
  type ProjectEntry,
  type SectionId,
} from './sections';
import { mayLeave } from '../../lib/leaveGuard';
import { REPOSITORY_URL, openRepository, repositoryName, useAppVersion } from '../../lib/services/appInfo';

const ICONS: Record<SectionId, ReactNode> = {
  settings: <Settings size={16} aria-hidden />,
  models: <MessagesSquare size={16} aria-hidden />,
  agents: <Bot size={16} aria-hidden />,
  prompts: <ScrollText size={16} aria-hidden />,
  vendors: <Store size={16} aria-hidden />,
  projects: <FolderKanban size={16} aria-hidden />,
  'session-management': <Boxes size={16} aria-hidden />,
  connections: <Cable size={16} aria-hidden />,
  mcp: <Plug size={16} aria-hidden />,
  hooks: <Webhook size={16} aria-hidden />,
  skills: <Sparkles size={16} aria-hidden />,
  usage: <BarChart3 size={16} aria-hidden />,
  about: <Info size={16} aria-hidden />,
};

function readCollapsed(): boolean {
  try {
    return window.localStorage.getItem(SIDEBAR_COLLAPSED_KEY) === '1';
  } catch {
    return false;
  }
}

function AboutSection({ version }: { version: string }) {
  return (
    <section className="space-y-4 p-6">
      <header>
        <h1 className="text-xl font-semibold">关于 Quarrow</h1>
        <p className="text-sm text-gray-600">查看桌面端版本信息，并快速打开开源仓库。</p>
      </header>
      <div className="space-y-2 rounded-xl border bg-white p-4">
        <p className="text-xs text-gray-600 uppercase">Open Source</p>
        <p className="text-lg font-semibold">Quarrow</p>
        <p className="text-sm">一个面向 Codex、Claude 和 Gemini 的桌面协作工作台。</p>
        <p className="text-sm">
          <span className="rounded bg-gray-100 px-1">Version</span> v{version}
        </p>
        <button
          type="button"
          title="GitHub Repository"
          className="block w-full truncate rounded border px-3 py-2 text-left text-sm disabled:opacity-50"
          disabled={!REPOSITORY_URL}
          onClick={() => void openRepository()}
        >
          {REPOSITORY_URL || 'GitHub Repository'}
        </button>
      </div>
      <div className="grid gap-3 sm:grid-cols-2">
        <div className="rounded-xl border bg-white p-4 text-sm">
          <h2 className="mb-2 font-medium">版本信息</h2>
          <dl>
            <dt className="text-gray-600">当前版本</dt>
            <dd>v{version}</dd>
            <dt className="text-gray-600">发布形态</dt>
            <dd>Desktop App</dd>
          </dl>
        </div>
        <div className="rounded-xl border bg-white p-4 text-sm">
          <h2 className="mb-2 font-medium">源码入口</h2>
          <dl>
            <dt className="text-gray-600">平台</dt>
            <dd>GitHub</dd>
            <dt className="text-gray-600">仓库</dt>
            <dd>{repositoryName(REPOSITORY_URL)}</dd>
          </dl>
        </div>
      </div>
    </section>
  );
}

/** The settings area: header, section column, and the child route or the section's own view. */
export function SettingsShell() {
  const [params] = useSearchParams();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const childRoute = useMatch('/settings/*');
  const hasChild = Boolean(childRoute?.params['*']);
  const [collapsed, setCollapsed] = useState(readCollapsed);
  const [pendingDelete, setPendingDelete] = useState<ProjectEntry | null>(null);
  const [deleting, setDeleting] = useState(false);
  const version = useAppVersion();

  const settings = usePageStore((s) => s.settings);
  const appState = usePageStore((s) => s.appState);
  const [vendorTab, setVendorTab] = useState<VendorTab>(CLI_TABS[0].id);
  const workspaces = usePageStore((s) => s.workspaces);
  const tabs = usePageStore((s) => s.terminalTabs);
  const activeTabId = usePageStore((s) => s.activeTerminalTabId);
  const panels = usePageStore((s) => s.gitPanelsByWorkspace);
  const panelFailures = usePageStore((s) => s.gitPanelFailureByWorkspace);
  const gitOpen = usePageStore((s) => s.gitWorkbenchOpen);
  const actions = usePageStore((s) => s);

  const active = activeSection(pathname, params.get('section'));
  const activeWorkspace = activeWorkspaceOf(workspaces, tabs, activeTabId);
  const entries = useMemo(
    () => projectEntries(workspaces, tabs, activeTabId, panels, activeWorkspace?.id ?? null, panelFailures),
    [workspaces, tabs, activeTabId, panels, activeWorkspace, panelFailures],
  );

  const choose = (id: SectionId) => {
    if (!mayLeave()) return;
    const target = sectionTarget(id, pathname);
    navigate(target.to, { replace: target.replace });
  };
  const toggleCollapsed = () => {
    const next = !collapsed;
    setCollapsed(next);
    try {
      window.localStorage.setItem(SIDEBAR_COLLAPSED_KEY, next ? '1' : '0');
    } catch {
      // A refused write only loses the preference.
    }
  };

  const entryOf = (workspaceId: string) => entries.find((e) => e.workspace.id === workspaceId);
  const openTerminal = (workspaceId: string, newTab = false) => {
    const primary = entryOf(workspaceId)?.primaryTab;
    if (newTab || !primary) actions.createTerminalTab(workspaceId);
    else void actions.setActiveTerminalTab(primary.id);
    navigate('/terminal');
  };
  const openGit = (workspaceId: string) => {
    const primary = entryOf(workspaceId)?.primaryTab;
    if (primary) void actions.setActiveTerminalTab(primary.id);
    else actions.createTerminalTab(workspaceId);
    actions.openGitWorkbench();
  };
  const confirmDelete = async () => {
    if (!pendingDelete) return;
    setDeleting(true);
    try {
      await actions.deleteWorkspace(pendingDelete.workspace.id);
      setPendingDelete(null);
    } catch {
      // The dialog stays open for another try.
    } finally {
      setDeleting(false);
    }
  };

  const sectionBody = (): ReactNode => {
    switch (active) {
      case 'settings':
        return <SettingsSummary settings={settings} />;
      case 'projects':
        return (
          <ProjectList
            activeWorkspaceId={activeWorkspace?.id ?? null}
            entries={entries}
            connections={settings?.sshConnections ?? []}
            onAddProject={() => void openWorkspaceFolderOrTell()}
            onOpenConnections={() => choose('connections')}
            onOpenTerminal={openTerminal}
            onOpenGit={openGit}
            onRename={(id, name) => actions.renameWorkspace(id, name)}
            onDelete={setPendingDelete}
          />
        );
      case 'connections':
        return <SshConnections settings={settings} />;
      case 'usage':
        return <UsageStatistics activeWorkspace={activeWorkspace} workspaces={workspaces} />;
      case 'agents':
        return <AgentSettings settings={settings} />;
      case 'prompts':
        return (
          <PromptLibrary settings={settings} activeWorkspace={activeWorkspace} workspaces={workspaces} />
        );
      case 'vendors':
        return (
          <VendorSettings
            settings={settings}
            agents={appState?.agents ?? []}
            tab={vendorTab}
            onTab={setVendorTab}
            subtitle="这里只展示当前接入的 Claude Code、Codex、Gemini CLI 配置。"
          />
        );
      case 'mcp':
        return <McpSettings activeWorkspace={activeWorkspace} />;
      case 'hooks':
        return <HooksSettings activeWorkspace={activeWorkspace} workspaces={workspaces} />;
      case 'skills':
        return <SkillsBrowser activeWorkspace={activeWorkspace} />;
      case 'about':
        return <AboutSection version={version} />;
      case 'models':
      case 'session-management':
        // Their views are child routes: an address that names them by query goes there.
        return <Navigate to={sectionTarget(active, pathname).to} replace />;
    }
  };

  return (
    <div
      className={`settings-shell relative flex h-full w-full flex-col ${gitOpen ? 'settings-shell--git-open' : ''}`}
      data-route-frame="settings"
      data-section={active}
    >
      <header className="relative flex h-10 shrink-0 items-center" data-settings-header="">
        <span className="px-3 text-sm font-semibold">Settings</span>
        <div className="relative h-full flex-1">
          <DragBand />
        </div>
        <div className="pr-2">
          <WindowControls />
        </div>
      </header>
      <div className="flex min-h-0 flex-1">
        <nav
          aria-label="设置分区"
          className="flex shrink-0 flex-col gap-1 border-r bg-gray-50 p-2"
          style={{ width: collapsed ? 50 : 220 }}
        >
          <button
            type="button"
            className="flex items-center gap-2 rounded px-2 py-1 text-sm hover:bg-gray-200"
            title={collapsed ? '返回应用' : undefined}
            onClick={() => mayLeave() && navigate('/terminal')}
          >
            <ArrowLeft size={16} aria-hidden />
            {collapsed ? <span className="sr-only">返回应用</span> : '返回应用'}
          </button>
          {SECTIONS.map((s) => (
            <button
              key={s.id}
              type="button"
              aria-current={s.id === active ? 'page' : undefined}
              title={collapsed ? s.label : undefined}
              className={`flex items-center gap-2 rounded px-2 py-1 text-sm ${s.id === active ? 'bg-blue-100 font-medium text-blue-900' : 'hover:bg-gray-200'}`}
              onClick={() => choose(s.id)}
            >
              {ICONS[s.id]}
              {collapsed ? <span className="sr-only">{s.label}</span> : s.label}
            </button>
          ))}
          <span className="flex-1" />
          <button
            type="button"
            className="flex items-center gap-2 rounded px-2 py-1 text-sm hover:bg-gray-200"
            title={collapsed ? '展开侧边栏' : '收起侧边栏'}
            aria-label={collapsed ? '展开侧边栏' : '收起侧边栏'}
            aria-expanded={!collapsed}
            onClick={toggleCollapsed}
          >
            {collapsed ? <PanelLeftOpen size={16} aria-hidden /> : <PanelLeftClose size={16} aria-hidden />}
          </button>
        </nav>
        <main className="min-w-0 flex-1 overflow-auto">
          <SecretsNotice />
          {hasChild ? <Outlet /> : sectionBody()}
        </main>
      </div>
      {pendingDelete && (
        <DeleteProjectDialog
          entry={pendingDelete}
          key={pendingDelete.workspace.id}
          listCliSessions={actions.listWorkspaceCliSessions}
          deleting={deleting}
          onCancel={() => setPendingDelete(null)}
          onConfirm={() => void confirmDelete()}
        />
      )}
      {gitOpen && <GitDrawer />}
    </div>
  );
}
