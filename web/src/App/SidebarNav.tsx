import { Link } from 'react-router-dom';
import { Bot, SquareTerminal, Workflow, Zap } from 'lucide-react';

type Match = { kind: 'prefix' | 'exact'; path: string };

const NAV_ITEMS: { path: string; label: string; icon: typeof Bot; activeOn: Match[] }[] = [
  {
    path: '/terminal',
    label: '终端交互',
    icon: SquareTerminal,
    activeOn: [{ kind: 'prefix', path: '/terminal' }],
  },
  { path: '/model-chat', label: '模型对话', icon: Bot, activeOn: [{ kind: 'prefix', path: '/model-chat' }] },
  {
    path: '/automation',
    label: '自动化',
    icon: Zap,
    activeOn: [
      { kind: 'exact', path: '/automation' },
      { kind: 'exact', path: '/automation/new' },
      { kind: 'prefix', path: '/automation/jobs' },
    ],
  },
  {
    path: '/automation/workflows',
    label: '工作流',
    icon: Workflow,
    activeOn: [{ kind: 'prefix', path: '/automation/workflows' }],
  },
];

export function matches(pathname: string, match: Match): boolean {
  if (match.kind === 'exact') return pathname === match.path;
  return pathname === match.path || pathname.startsWith(`${match.path}/`);
}

const SETTINGS_SECTIONS = new Set(['models', 'agents', 'vendors', 'projects', 'git', 'mcp', 'skills']);

export function currentSettingsSection(pathname: string, section: string | null): string {
  if (matches(pathname, { kind: 'prefix', path: '/settings/model-providers' })) return 'models';
  if (matches(pathname, { kind: 'prefix', path: '/settings/agents' })) return 'agents';
  return section && SETTINGS_SECTIONS.has(section) ? section : 'settings';
}

/** The pages the sidebar leads to, the current one marked. */
export function SidebarNav({ pathname, collapsed }: { pathname: string; collapsed: boolean }) {
  return (
    <nav aria-label="主导航" className="flex flex-col gap-1 px-3">
      {NAV_ITEMS.map((item) => {
        const active = item.activeOn.some((m) => matches(pathname, m));
        const Icon = item.icon;
        return (
          <Link
            key={item.path}
            to={item.path}
            aria-current={active ? 'page' : undefined}
            aria-label={collapsed ? item.label : undefined}
            title={collapsed ? item.label : undefined}
            className={`flex items-center gap-2 rounded-md px-2 py-1.5 text-sm ${
              active ? 'bg-[var(--color-text)] text-white' : 'text-[var(--color-text)] hover:bg-gray-200'
            }`}
          >
            <Icon size={16} aria-hidden="true" />
            {!collapsed && <span>{item.label}</span>}
          </Link>
        );
      })}
    </nav>
  );
}
