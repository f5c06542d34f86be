// The agents' and prompt templates' exchange forms: export files, reading imports and applying
// them to the stored lists.

import { DEFAULT_AGENT_ICON, iconOrSeed } from '../../../components/chat/agentIcons';
import type { CustomAgentConfig, CustomPromptTemplate } from '../../../lib/bridge/types';

export const PROMPT_LIMIT = 100_000;
export const AGENT_NAME_LIMIT = 20;
export const PROMPTS_FORMAT = 'quarrow-prompts-export-v1';

export function newLibraryId(prefix: 'agent' | 'prompt'): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `${prefix}-${Date.now()}-${Math.floor(Math.random() * 0xffffff).toString(16)}`;
}

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

export type AgentStrategy = 'skip' | 'overwrite' | 'duplicate';

export interface AgentImportItem {
  incoming: CustomAgentConfig;
  existing: CustomAgentConfig | null;
  status: 'new' | 'update';
}

export function agentExportName(now = new Date()): string {
  return `agents-export-${now.toISOString().slice(0, 19).replace(/[:T]/g, '-')}.json`;
}

export function agentExportText(agents: CustomAgentConfig[]): string {
  return JSON.stringify(agents, null, 2);
}

/** The agents of an import file, each marked new or an update of a stored one. */
export function readAgentImport(
  fileText: string,
  stored: CustomAgentConfig[],
  now = Date.now(),
): AgentImportItem[] {
  const value: unknown = JSON.parse(fileText);
  const list = Array.isArray(value) ? value : [];
  const items: AgentImportItem[] = [];
  const seen = new Set<string>();
  for (const entry of list) {
    if (!isObject(entry)) continue;
    const name = text(entry.name);
    if (!name) continue;
    // An id repeated inside one file would make one delete remove both: later ones get new ids.
    let id = text(entry.id) || newLibraryId('agent');
    if (seen.has(id)) id = newLibraryId('agent');
    seen.add(id);
    const incoming: CustomAgentConfig = {
      id,
      name,
      prompt: text(entry.prompt) || null,
      icon: iconOrSeed(typeof entry.icon === 'string' ? entry.icon : null, id || name, DEFAULT_AGENT_ICON),
      createdAt:
        typeof entry.createdAt === 'number' && Number.isFinite(entry.createdAt) ? entry.createdAt : now,
    };
    const existing = stored.find((a) => a.id === id) ?? null;
    items.push({ incoming, existing, status: existing ? 'update' : 'new' });
  }
  return items;
}

/** The base name, then " Copy", " Copy 2", ... whichever no agent of the list has. */
export function copyName(name: string, list: { name: string }[]): string {
  const base = name.trim() || '智能体';
  const taken = new Set(list.map((a) => a.name));
  if (!taken.has(`${base} Copy`)) return `${base} Copy`;
  for (let n = 2; ; n++) if (!taken.has(`${base} Copy ${n}`)) return `${base} Copy ${n}`;
}

export function applyAgentImport(
  stored: CustomAgentConfig[],
  chosen: AgentImportItem[],
  strategy: AgentStrategy,
  now = Date.now(),
): CustomAgentConfig[] {
  let list = [...stored];
  for (const item of chosen) {
    if (item.status === 'new') list = [item.incoming, ...list];
    else if (strategy === 'overwrite')
      list = list.map((a) =>
        a.id === item.incoming.id
          ? { ...a, ...item.incoming, createdAt: a.createdAt ?? item.incoming.createdAt ?? now }
          : a,
      );
    else if (strategy === 'duplicate')
      list = [
        {
          ...item.incoming,
          id: newLibraryId('agent'),
          createdAt: now,
          name: copyName(item.incoming.name, list),
        },
        ...list,
      ];
  }
  return list;
}

export const promptScope = (t: { scope?: string | null }): 'workspace' | 'global' =>
  t.scope === 'workspace' ? 'workspace' : 'global';

/** The command a template is called by, with its argument hint. */
export function promptCommand(name: string, hint: string | null): string {
  const head = name.startsWith('prompts:') ? `/${name}` : `/prompts:${name}`;
  return hint ? `${head} ${hint}` : head;
}

export function promptExportText(templates: CustomPromptTemplate[], now = new Date()): string {
  return JSON.stringify(
    {
      format: PROMPTS_FORMAT,
      exportedAt: now.toISOString(),
      prompts: templates.map((t) => ({
        name: t.name,
        description: t.description ?? null,
        argumentHint: t.argumentHint ?? null,
        content: t.content,
        scope: promptScope(t),
      })),
    },
    null,
    2,
  );
}

/** The list after a pasted import: same name and scope (and workspace) update, others go first. */
export function applyPromptImport(
  pasted: string,
  stored: CustomPromptTemplate[],
  workspaceId: string,
  now = Date.now(),
): { list: CustomPromptTemplate[] } | { error: string } {
  let value: unknown;
  try {
    value = JSON.parse(pasted);
  } catch {
    return { error: '导入 JSON 格式无效。' };
  }
  const prompts = isObject(value) && Array.isArray(value.prompts) ? value.prompts : [];
  if (prompts.length === 0) return { error: '没有可导入的提示词。' };
  let list = [...stored];
  for (const entry of prompts) {
    if (!isObject(entry)) continue;
    const name = text(entry.name);
    if (!name) continue;
    const scope = entry.scope === 'workspace' ? 'workspace' : 'global';
    const incoming: CustomPromptTemplate = {
      id: newLibraryId('prompt'),
      name,
      description: text(entry.description) || null,
      argumentHint: text(entry.argumentHint) || null,
      content: typeof entry.content === 'string' ? entry.content : '',
      scope,
      workspaceId: scope === 'workspace' ? workspaceId : null,
      createdAt: now,
      updatedAt: now,
    };
    const match = list.findIndex(
      (t) =>
        t.name === name && promptScope(t) === scope && (scope === 'global' || t.workspaceId === workspaceId),
    );
    if (match < 0) list = [incoming, ...list];
    else
      list = list.map((t, i) =>
        i === match ? { ...t, ...incoming, id: t.id, createdAt: t.createdAt ?? now, updatedAt: now } : t,
      );
  }
  return { list };
}

export interface PromptDraft {
  mode: 'create' | 'edit';
  targetId: string | null;
  scope: 'workspace' | 'global';
  name: string;
  description: string;
  argumentHint: string;
  content: string;
}

/** The template the prompt editor saves; the content stays as typed. */
export function promptRecord(
  draft: PromptDraft,
  existing: CustomPromptTemplate | undefined,
  workspaceId: string | null,
  now = Date.now(),
): CustomPromptTemplate {
  return {
    id: draft.mode === 'create' ? newLibraryId('prompt') : (draft.targetId ?? newLibraryId('prompt')),
    name: draft.name.trim(),
    description: draft.description.trim() || null,
    argumentHint: draft.argumentHint.trim() || null,
    content: draft.content,
    scope: draft.scope,
    workspaceId: draft.scope === 'workspace' ? workspaceId : null,
    createdAt: draft.mode === 'create' ? now : (existing?.createdAt ?? now),
    updatedAt: now,
  };
}
