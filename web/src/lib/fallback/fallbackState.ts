// The browser fallback's state: what it keeps in local storage, its seeds and defaults, and the
// settings normalisation that keeps secrets in page memory only.

import type {
  AgentCard,
  AgentResourceGroup,
  AgentResourceItem,
  AgentRuntimeResources,
  CliPaths,
  ContextStore,
  CustomAgentConfig,
  CustomPromptTemplate,
  SshConnectionConfig,
} from '../bridge/contract.gen';
import type { AppSettings, AppStateDto } from '../bridge/types';
import { normalizeProviderList } from '../providers';
import { CLI_IDS, isCliId } from '../clis';
import { settingsDefaults } from '../settingsDefaults';

import { isObj, over, type Obj } from './shaped';

export const KEYS = {
  state: 'quarrow::state',
  context: 'quarrow::context',
  settings: 'quarrow::settings',
  terminal: 'quarrow::terminal-state',
} as const;

export const PLACEHOLDER_ROOT = '/home/user/src/quarrow';
export const BROWSER_NOTE = 'Browser fallback is active: native commands are simulated in the page.';

export const clone = <T>(value: T): T => (value === undefined ? value : (structuredClone(value) as T));
export const fallbackId = (prefix: string) => `${prefix}-${Date.now()}-${Math.floor(Math.random() * 1000)}`;
export const clockTime = () => {
  const d = new Date();
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
};

const AGENTS = [
  [
    'codex',
    'Codex',
    'writer',
    'active',
    'Bug isolation, patch drafting, repo-grounded fixes',
    'Primary execution lane with direct writer ownership.',
    'Ready to accept execution prompts.',
    'codex:last',
  ],
  [
    'claude',
    'Claude',
    'architect',
    'ready',
    'System boundaries, review, refactor guidance',
    'Architecture lane prepared for review and takeover.',
    'Waiting for an architecture prompt or review request.',
    'claude:latest',
  ],
  [
    'gemini',
    'Gemini',
    'ui-designer',
    'ready',
    'Workbench quality, hierarchy, interface polish',
    'Interface lane prepared for design critique and visual refinement.',
    'Waiting for a UI-focused prompt or review request.',
    'gemini:latest',
  ],
] as const;

const item = (name: string, source: string, version: string | null = null): AgentResourceItem => ({
  name,
  enabled: true,
  version,
  source,
  detail: null,
});
const group = (items: AgentResourceItem[] | null): AgentResourceGroup =>
  items === null ? { supported: false, items: [], error: null } : { supported: true, items, error: null };

const RESOURCES: Record<string, AgentRuntimeResources> = {
  codex: {
    mcp: group([item('chrome-devtools', 'config.toml'), item('pencil', 'config.toml')]),
    plugin: group(null),
    extension: group(null),
    skill: group([
      item('frontend-design', 'user'),
      item('frontend-skill', 'user'),
      item('openai-docs', 'built-in'),
      item('skill-creator', 'built-in'),
    ]),
  },
  claude: {
    mcp: group([item('chrome-devtools', 'global'), item('pencil', 'global')]),
    plugin: group([
      item('context7', 'claude-plugins-official', '205b6e0b3036'),
      item('frontend-design', 'claude-plugins-official', '205b6e0b3036'),
      item('typescript-lsp', 'claude-plugins-official', '1.0.0'),
    ]),
    extension: group(null),
    skill: group(
      ['find-skills', 'frontend-design', 'playwright-cli', 'skill-creator'].map((n) => item(n, 'user')),
    ),
  },
  gemini: {
    mcp: group([item('pencil', 'settings.json')]),
    plugin: group(null),
    extension: group([item('context7', 'github-release', '1.0.0')]),
    skill: group([]),
  },
};

const line = (speaker: string, content: string) => ({
  id: fallbackId('line'),
  speaker,
  content,
  time: clockTime(),
});

export function seedState(projectRoot?: string | null): AppStateDto {
  return {
    workspace: {
      projectName: 'quarrow',
      projectRoot: projectRoot?.trim() || PLACEHOLDER_ROOT,
      branch: 'main',
      currentWriter: 'codex',
      activeAgent: 'codex',
      dirtyFiles: 3,
      failingChecks: 1,
      lastSnapshot: null,
    },
    agents: AGENTS.map(([id, label, mode, status, specialty, summary, pendingAction, sessionRef]) => ({
      id,
      label,
      mode,
      status,
      specialty,
      summary,
      pendingAction,
      sessionRef,
      lastSync: 'just now',
      runtime: {
        installed: true,
        version: 'local',
        commandPath: id,
        lastError: null,
        resources: clone(RESOURCES[id]),
      },
    })),
    artifacts: [
      {
        id: fallbackId('artifact'),
        source: 'codex',
        title: 'Desktop host ready',
        kind: 'plan',
        summary: 'The desktop host owns persistence, runtime detection and background job orchestration.',
        confidence: 'high',
        createdAt: 'just now',
      },
    ],
    activity: [
      {
        id: fallbackId('activity'),
        time: clockTime(),
        tone: 'success',
        title: 'Workspace attached',
        detail: 'The app session loaded and bound itself to the current project root.',
      },
    ],
    terminalByAgent: {
      codex: [
        line('system', 'writer lock acquired for the primary workspace'),
        line('codex', 'Environment checked. The shell is ready for real CLI jobs.'),
      ],
      claude: [line('claude', 'Architecture lane is standing by for review or takeover.')],
      gemini: [line('gemini', 'Interface lane is standing by for UI critique and visual refinement.')],
    },
    environment: { backend: 'browser', shellReady: false, toolchainReady: false, notes: [BROWSER_NOTE] },
  };
}

const GROUPS = ['mcp', 'plugin', 'extension', 'skill'] as const;

const groupsOf = (resources: unknown): Obj[] =>
  isObj(resources) ? GROUPS.map((g) => resources[g]).filter(isObj) : [];
const hasItems = (resources: unknown) =>
  groupsOf(resources).some((g) => Array.isArray(g.items) && g.items.length > 0);
const hasErrors = (resources: unknown) =>
  groupsOf(resources).some((g) => g.error !== null && g.error !== undefined);

/** Stored resources over the seed's, group by group; each group keeps the seed's items unless it has its own list. */
function mergeResources(
  seed: AgentRuntimeResources,
  stored: unknown,
  browser: boolean,
): AgentRuntimeResources {
  if (browser && !hasItems(stored) && !hasErrors(stored) && hasItems(seed)) return seed;
  const own = isObj(stored) ? stored : {};
  const mergedGroup = (g: (typeof GROUPS)[number]): AgentResourceGroup => {
    const mine = isObj(own[g]) ? own[g] : {};
    const items = Array.isArray(mine.items) ? (mine.items as AgentResourceItem[]) : seed[g].items;
    return { ...over(seed[g], mine), items };
  };
  return {
    mcp: mergedGroup('mcp'),
    plugin: mergedGroup('plugin'),
    extension: mergedGroup('extension'),
    skill: mergedGroup('skill'),
  };
}

/**
 * The stored application state laid over the seed for its root. Each stored agent keeps its own
 * fields over the seeded agent of the same id (the first one when none matches), so a state saved
 * before the seeded resources existed still shows them.
 */
export function mergeStoredState(stored: Obj): AppStateDto {
  const workspace = isObj(stored.workspace) ? stored.workspace : {};
  const seed = seedState(typeof workspace.projectRoot === 'string' ? workspace.projectRoot : null);
  const ownAgents = Array.isArray(stored.agents) ? stored.agents.filter(isObj) : [];
  const environment = isObj(stored.environment) ? stored.environment : {};
  const browser = environment.backend === undefined || environment.backend === 'browser';
  const agents = ownAgents.length
    ? ownAgents.map((agent): AgentCard => {
        const base = seed.agents.find((a) => a.id === agent.id) ?? seed.agents[0];
        const runtime = isObj(agent.runtime) ? agent.runtime : {};
        return {
          ...over(base, agent),
          runtime: {
            ...over(base.runtime, runtime),
            resources: mergeResources(base.runtime.resources, runtime.resources, browser),
          },
        };
      })
    : seed.agents;
  return { ...over(seed, stored), agents };
}

export function defaultContext(): ContextStore {
  const agent = (agentId: string) => ({ agentId, conversationHistory: [], totalTokenEstimate: 0 });
  return {
    agents: Object.fromEntries(CLI_IDS.map((id) => [id, agent(id)])),
    conversationHistory: [],
    maxTurnsPerAgent: settingsDefaults.maxTurnsPerAgent,
    maxOutputCharsPerTurn: settingsDefaults.maxOutputCharsPerTurn,
  };
}

export function defaultSettings(projectRoot: string): AppSettings {
  return { ...structuredClone(settingsDefaults), projectRoot };
}

const nonBlank = (v: unknown) => (typeof v === 'string' && v.trim() ? v.trim() : null);
const positive = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : d);
const finiteOrNull = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const texts = (v: unknown) =>
  Array.isArray(v) ? v.map(nonBlank).filter((t): t is string => t !== null) : [];

export function normalizeSettings(value: unknown, projectRoot: string): AppSettings {
  const defaults = defaultSettings(projectRoot);
  if (!isObj(value)) return defaults;
  const now = new Date().toISOString();
  const mail = isObj(value.notificationConfig) ? value.notificationConfig : {};
  const dMail = defaults.notificationConfig;
  const update = isObj(value.updateConfig) ? value.updateConfig : {};
  const dUpdate = defaults.updateConfig;
  const ssh = Array.isArray(value.sshConnections)
    ? value.sshConnections.filter(isObj).flatMap((c): SshConnectionConfig[] => {
        const id = nonBlank(c.id);
        const host = nonBlank(c.host);
        const username = nonBlank(c.username);
        if (!id || !host || !username) return [];
        const paths = isObj(c.detectedCliPaths) ? c.detectedCliPaths : {};
        const text = (v: unknown) => (typeof v === 'string' ? v : '');
        return [
          {
            id,
            name: nonBlank(c.name) ?? host,
            host,
            port:
              typeof c.port === 'number' && Number.isFinite(c.port) && c.port > 0 ? Math.round(c.port) : 22,
            username,
            authMode: c.authMode === 'identityFile' || c.authMode === 'password' ? c.authMode : 'agent',
            identityFile: text(c.identityFile),
            password: text(c.password),
            proxyJump: text(c.proxyJump),
            remoteShell: nonBlank(c.remoteShell) ?? 'bash',
            labels: texts(c.labels),
            createdAt: nonBlank(c.createdAt) ?? now,
            updatedAt: nonBlank(c.updatedAt) ?? now,
            lastValidatedAt: nonBlank(c.lastValidatedAt),
            detectedCliPaths: {
              codex: nonBlank(paths.codex),
              claude: nonBlank(paths.claude),
              gemini: nonBlank(paths.gemini),
            },
          },
        ];
      })
    : [];
  const agents = Array.isArray(value.customAgents)
    ? value.customAgents.filter(isObj).flatMap((a): CustomAgentConfig[] => {
        const id = nonBlank(a.id);
        const name = nonBlank(a.name);
        if (!id || !name) return [];
        return [
          {
            id,
            name,
            prompt: nonBlank(a.prompt),
            icon: nonBlank(a.icon),
            createdAt: finiteOrNull(a.createdAt),
          },
        ];
      })
    : [];
  const prompts = Array.isArray(value.customPrompts)
    ? value.customPrompts.filter(isObj).flatMap((p): CustomPromptTemplate[] => {
        const id = nonBlank(p.id);
        const name = nonBlank(p.name);
        if (!id || !name) return [];
        const scope = p.scope === 'workspace' ? 'workspace' : 'global';
        return [
          {
            id,
            name,
            description: nonBlank(p.description),
            argumentHint: nonBlank(p.argumentHint),
            content: typeof p.content === 'string' ? p.content : '',
            scope,
            workspaceId: scope === 'workspace' ? nonBlank(p.workspaceId) : null,
            createdAt: finiteOrNull(p.createdAt),
            updatedAt: finiteOrNull(p.updatedAt),
          },
        ];
      })
    : [];
  const cli = value.defaultNewWorkspaceCli;
  const mailText = (k: 'webhookUrl' | 'smtpHost' | 'smtpUsername' | 'smtpPassword' | 'smtpFrom') => {
    const kept = mail[k];
    return typeof kept === 'string' ? kept : dMail[k];
  };
  const paths = isObj(value.cliPaths) ? value.cliPaths : {};
  const path = (k: keyof CliPaths) => {
    const kept = paths[k];
    return typeof kept === 'string' ? kept : defaults.cliPaths[k];
  };
  return {
    cliPaths: { codex: path('codex'), claude: path('claude'), gemini: path('gemini') },
    sshConnections: ssh,
    customAgents: agents,
    customPrompts: prompts,
    defaultNewWorkspaceCli: cli === 'auto' || isCliId(cli) ? cli : settingsDefaults.defaultNewWorkspaceCli,
    projectRoot: nonBlank(value.projectRoot) ?? projectRoot,
    maxTurnsPerAgent: positive(value.maxTurnsPerAgent, settingsDefaults.maxTurnsPerAgent),
    maxOutputCharsPerTurn: positive(value.maxOutputCharsPerTurn, settingsDefaults.maxOutputCharsPerTurn),
    modelChatContextTurnLimit: positive(
      value.modelChatContextTurnLimit,
      settingsDefaults.modelChatContextTurnLimit,
    ),
    processTimeoutMs: positive(value.processTimeoutMs, settingsDefaults.processTimeoutMs),
    externalLinkBrowser: nonBlank(value.externalLinkBrowser) ?? settingsDefaults.externalLinkBrowser,
    notifyOnTerminalCompletion: value.notifyOnTerminalCompletion === true,
    notificationConfig: {
      notifyOnCompletion: mail.notifyOnCompletion === true,
      webhookEnabled: mail.webhookEnabled === true,
      smtpEnabled: mail.smtpEnabled === true,
      webhookUrl: mailText('webhookUrl'),
      smtpHost: mailText('smtpHost'),
      smtpUsername: mailText('smtpUsername'),
      smtpPassword: mailText('smtpPassword'),
      smtpFrom: mailText('smtpFrom'),
      smtpPort:
        typeof mail.smtpPort === 'number' && Number.isFinite(mail.smtpPort) && mail.smtpPort > 0
          ? Math.round(mail.smtpPort)
          : 587,
      emailRecipients: Array.isArray(mail.emailRecipients) ? texts(mail.emailRecipients) : [],
    },
    updateConfig: {
      autoCheckForUpdates:
        typeof update.autoCheckForUpdates === 'boolean'
          ? update.autoCheckForUpdates
          : dUpdate.autoCheckForUpdates,
      notifyOnUpdateAvailable:
        typeof update.notifyOnUpdateAvailable === 'boolean'
          ? update.notifyOnUpdateAvailable
          : dUpdate.notifyOnUpdateAvailable,
    },
    openaiCompatibleProviders: normalizeProviderList(value.openaiCompatibleProviders, 'openaiCompatible'),
    claudeProviders: normalizeProviderList(value.claudeProviders, 'claude'),
    geminiProviders: normalizeProviderList(value.geminiProviders, 'gemini'),
  };
}

/** The settings as stored: every secret empty; the values stay in page memory. */
export function withoutSecrets(settings: AppSettings): AppSettings {
  const s = clone(settings);
  if (s.notificationConfig) s.notificationConfig.smtpPassword = '';
  for (const c of s.sshConnections ?? []) c.password = '';
  for (const key of ['openaiCompatibleProviders', 'claudeProviders', 'geminiProviders'] as const)
    for (const p of s[key] ?? []) p.apiKey = '';
  return s;
}

/** Reads a stored JSON value; a missing or unreadable one is null. */
export function readStored(storage: Storage, key: string): unknown {
  try {
    const raw = storage.getItem(key);
    return raw === null ? null : (JSON.parse(raw) as unknown);
  } catch {
    return null;
  }
}
