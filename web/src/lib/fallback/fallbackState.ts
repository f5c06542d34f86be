// The browser fallback's state: what it keeps in local storage, its seeds and defaults.

import type {
  AgentCard,
  AgentResourceGroup,
  AgentResourceItem,
  AgentRuntimeResources,
  ContextStore,
} from '../bridge/contract.gen';
import type { AppStateDto } from '../bridge/types';
import { CLI_IDS } from '../clis';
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

/** Reads a stored JSON value; a missing or unreadable one is null. */
export function readStored(storage: Storage, key: string): unknown {
  try {
    const raw = storage.getItem(key);
    return raw === null ? null : (JSON.parse(raw) as unknown);
  } catch {
    return null;
  }
}
