// The CLIs' hooks files: where they are, the document read into form rows and written back, and
// the Codex feature switch in config.toml.

import { CLI_IDS, cliTitle, type CliId } from '../../../lib/clis';

export type HookCli = CliId;
export type HookLevel = 'user' | 'project';

export const HOOK_CLI_LABELS = Object.fromEntries(CLI_IDS.map((id) => [id, cliTitle(id)])) as Record<
  HookCli,
  string
>;

export const HOOK_EVENTS: Record<HookCli, string[]> = {
  codex: ['SessionStart', 'PreToolUse', 'PermissionRequest', 'PostToolUse', 'UserPromptSubmit', 'Stop'],
  claude: [
    'SessionStart',
    'PreToolUse',
    'PostToolUse',
    'Notification',
    'UserPromptSubmit',
    'Stop',
    'SubagentStart',
    'SubagentStop',
    'PreCompact',
  ],
  gemini: [
    'SessionStart',
    'SessionEnd',
    'BeforeAgent',
    'AfterAgent',
    'BeforeModel',
    'AfterModel',
    'BeforeToolSelection',
    'BeforeTool',
    'AfterTool',
    'PreCompress',
    'Notification',
  ],
};

export const HOOK_DESCRIPTIONS: Record<HookCli, Record<HookLevel, string>> = {
  codex: {
    project: '项目级 Codex Hooks，随当前 workspace 生效。',
    user: '用户级 Codex Hooks，交给 Codex CLI 在生命周期内执行。',
  },
  gemini: {
    project: '项目级 Gemini CLI settings.json 中的 hooks 字段。',
    user: '用户级 Gemini CLI settings.json 中的 hooks 字段。',
  },
  claude: {
    project: '项目级 Claude Code settings.json 中的 hooks 字段。',
    user: '用户级 Claude Code settings.json 中的 hooks 字段。',
  },
};

export interface HookRow {
  event: string;
  matcher: string;
  command: string;
  timeout: string;
  async: boolean;
}

export type JsonDoc = Record<string, unknown>;

// The events whose matcher a CLI ignores (Codex: these two).
const MATCHERLESS_EVENTS: Partial<Record<HookCli, string[]>> = { codex: ['UserPromptSubmit', 'Stop'] };

export function matcherIgnored(cli: HookCli, event: string): boolean {
  return MATCHERLESS_EVENTS[cli]?.includes(event) === true;
}

// Codex keeps its hooks in hooks.json beside config.toml, which carries the hooks feature switch;
// the others keep them in their settings file.
const HOOKS_BESIDE_CONFIG: Partial<Record<HookCli, true>> = { codex: true };

export function hooksBesideConfig(cli: HookCli): boolean {
  return HOOKS_BESIDE_CONFIG[cli] === true;
}

export function newRow(cli: HookCli): HookRow {
  const events = HOOK_EVENTS[cli];
  return {
    event: events.includes('PostToolUse') ? 'PostToolUse' : events[0],
    matcher: '',
    command: '',
    timeout: '',
    async: false,
  };
}

/** Rows after a change of CLI: an event the new CLI lacks becomes its first one. */
export function rowsForCli(rows: HookRow[], cli: HookCli): HookRow[] {
  const events = HOOK_EVENTS[cli];
  return rows.map((r) => (events.includes(r.event) ? r : { ...r, event: events[0] }));
}

// Paths on this platform join with "/".
export function joinPath(...parts: string[]): string {
  const kept = parts.filter((p) => p !== '');
  return kept.map((p, i) => (i === 0 ? p.replace(/\/+$/, '') : p.replace(/^\/+|\/+$/g, ''))).join('/');
}

export function folderOf(path: string): string {
  const at = path.lastIndexOf('/');
  return at < 0 ? '' : path.slice(0, at);
}

/** The hooks file and, for Codex, the configuration that carries the feature switch. */
export function hookPaths(
  cli: HookCli,
  level: HookLevel,
  root: string | null,
  userFile: string | null,
): { path: string; configPath: string | null } {
  if (level === 'project') {
    if (!root) return { path: '', configPath: null };
    const folder = `.${cli}`;
    if (hooksBesideConfig(cli))
      return {
        path: joinPath(root, folder, 'hooks.json'),
        configPath: joinPath(root, folder, 'config.toml'),
      };
    return { path: joinPath(root, folder, 'settings.json'), configPath: null };
  }
  if (!userFile) return { path: '', configPath: null };
  if (hooksBesideConfig(cli))
    return { path: joinPath(folderOf(userFile), 'hooks.json'), configPath: userFile };
  return { path: userFile, configPath: null };
}

const isObject = (v: unknown): v is JsonDoc => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A hooks document from a file's text; blank is an empty document. */
export function parseHooksDocument(text: string): JsonDoc {
  if (text.trim() === '') return { hooks: {} };
  const value: unknown = JSON.parse(text);
  if (!isObject(value)) throw new Error('Hooks 配置必须是 JSON object。');
  return isObject(value.hooks) ? value : { ...value, hooks: {} };
}

export function rowsOf(doc: JsonDoc): HookRow[] {
  const rows: HookRow[] = [];
  const hooks = isObject(doc.hooks) ? doc.hooks : {};
  for (const [event, groups] of Object.entries(hooks)) {
    if (!Array.isArray(groups)) continue;
    for (const group of groups) {
      if (!isObject(group) || !Array.isArray(group.hooks)) continue;
      for (const entry of group.hooks) {
        if (!isObject(entry)) continue;
        const timeout =
          typeof entry.timeoutMs === 'number'
            ? entry.timeoutMs
            : typeof entry.timeout === 'number'
              ? entry.timeout
              : null;
        rows.push({
          event,
          matcher: typeof group.matcher === 'string' ? group.matcher : '',
          command: typeof entry.command === 'string' ? entry.command : '',
          timeout: timeout === null ? '' : String(timeout),
          async: entry.async === true,
        });
      }
    }
  }
  return rows;
}

/** The document with its hooks replaced by the rows: one group per row, blank commands left out. */
export function withRows(doc: JsonDoc, rows: HookRow[]): JsonDoc {
  const hooks: Record<string, JsonDoc[]> = {};
  for (const row of rows) {
    const event = row.event.trim();
    const command = row.command.trim();
    if (!event || !command) continue;
    const entry: JsonDoc = { type: 'command', command };
    const timeout = Number(row.timeout.trim());
    if (row.timeout.trim() !== '' && Number.isFinite(timeout) && timeout > 0) entry.timeout = timeout;
    if (row.async) entry.async = true;
    const group: JsonDoc = {};
    if (row.matcher.trim()) group.matcher = row.matcher.trim();
    group.hooks = [entry];
    (hooks[event] ??= []).push(group);
  }
  return { ...doc, hooks };
}

export function documentText(doc: JsonDoc): string {
  return `${JSON.stringify(doc, null, 2)}\n`;
}

const HOOKS_SETTING = /codex_hooks\s*=\s*(false|true)\b/i;

/** config.toml with the hooks feature on; the same text when it already is. */
export function withCodexHooksOn(toml: string): string {
  const found = HOOKS_SETTING.exec(toml);
  if (found) {
    if (found[1].toLowerCase() === 'true') return toml;
    const at = found.index + found[0].length - found[1].length;
    return toml.slice(0, at) + 'true' + toml.slice(at + found[1].length);
  }
  const lines = toml.split('\n');
  const table = lines.findIndex((l) => l.trim() === '[features]');
  if (table >= 0) {
    lines.splice(table + 1, 0, 'codex_hooks = true');
    return lines.join('\n');
  }
  const body = toml.replace(/\s+$/, '');
  return body ? `${body}\n\n[features]\ncodex_hooks = true\n` : '[features]\ncodex_hooks = true\n';
}
