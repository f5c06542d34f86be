// What the prompt bar's menus are computed from, and which menu, if any, the draft opens.

import type { CustomAgentConfig, CustomPromptTemplate, SelectedCli } from '../../lib/bridge/types';
import type { CapabilityGroup } from '../../lib/chat/customModels';
import { cliHas } from '../../lib/clis';
import { triggerWord, type Dismissed, type Trigger, type TriggerWord } from './menuTriggers';

export interface Skill {
  name: string;
  displayName?: string | null;
  description?: string | null;
  path?: string | null;
  scope?: string | null;
  source?: string | null;
}

export interface FileResult {
  id: string;
  kind: string;
  relativePath: string;
  name: string;
}

export type LoadStatus = 'idle' | 'loading' | 'ready' | 'error';

export interface Capabilities {
  model?: CapabilityGroup | null;
  permissions?: CapabilityGroup | null;
  effort?: CapabilityGroup | null;
}

export interface TabSettings {
  planMode: boolean;
  fastMode: boolean;
  effortLevel: string | null;
  modelOverrides: Record<string, string>;
  permissionOverrides: Record<string, string>;
}

export interface MenuInput {
  draft: string;
  caret: number | null;
  selectedCli: SelectedCli;
  effectiveCli: string;
  reviewOpen: boolean;
  tab: TabSettings;
  templates: readonly CustomPromptTemplate[];
  agents: readonly CustomAgentConfig[];
  /** The effective CLI's record, the model group already merged with the custom models. */
  capabilities: Capabilities | null;
  capabilityStatus: LoadStatus;
  skills: readonly Skill[];
  skillStatus: LoadStatus;
  /** The newest answer of the "@" search and the query it answered. */
  files: { query: string; results: readonly FileResult[] } | null;
  dismissed: Dismissed;
}

export type PaletteView =
  | { view: 'list'; filter: string }
  | { view: 'help' }
  | { view: 'skill'; filter: string }
  | { view: 'speed'; filter: string }
  | { view: 'argument'; kind: 'model' | 'permissions' | 'effort'; filter: string };

export type OpenMenu =
  ({ menu: 'palette' } & PaletteView) | { menu: 'skill' | 'template' | 'agent' | 'file'; word: TriggerWord };

/** Drafts whose first word is "/review" belong to the review flow. */
export function startsWithReviewWord(draft: string): boolean {
  return /^\/review(\s|$)/.test(draft);
}

function paletteView(draft: string, input: MenuInput): PaletteView | null {
  const d = draft.trimStart();
  const skill = /^\/skills?(?:\s+([\s\S]*))?$/i.exec(d);
  if (skill && input.selectedCli !== 'auto') return { view: 'skill', filter: skill[1] ?? '' };
  if (/^\/help\s*$/i.test(d)) return { view: 'help' };
  const fast = /^\/fast(?:\s+([\s\S]*))?$/i.exec(d);
  if (fast && cliHas(input.effectiveCli, 'picksSpeed')) return { view: 'speed', filter: fast[1] ?? '' };
  const arg = /^\/(model|permissions|effort)\s([\s\S]*)$/.exec(d);
  if (arg) return { view: 'argument', kind: arg[1] as 'model', filter: arg[2].trimStart() };
  const prompt = /^\/prompts:(\S+)(\s|$)/.exec(d);
  if (prompt && input.templates.some((t) => t.name === prompt[1])) return null;
  return { view: 'list', filter: d.slice(1).toLowerCase() };
}

/** At most one menu: the first that applies. */
export function openMenu(input: MenuInput): OpenMenu | null {
  const { draft } = input;
  const lead = draft.trimStart();
  if (lead.startsWith('/')) {
    const trimmed = draft.trim();
    const excluded =
      input.reviewOpen ||
      (startsWithReviewWord(lead) && cliHas(input.effectiveCli, 'reviewsWorkspace')) ||
      (cliHas(input.selectedCli, 'readsGoalCommand') && (trimmed === '/goal' || /^\/goal\s/.test(trimmed)));
    if (!excluded) {
      const view = paletteView(draft, input);
      return view ? { menu: 'palette', ...view } : null;
    }
  }
  const open = (trigger: Trigger) => {
    const word = triggerWord(draft, input.caret, trigger);
    return word && input.dismissed[trigger] !== word.mark ? word : null;
  };
  const skillWord = input.selectedCli !== 'auto' ? open('$') : null;
  if (skillWord) return { menu: 'skill', word: skillWord };
  const templateWord = open('!');
  if (templateWord) return { menu: 'template', word: templateWord };
  const agentWord = open('#');
  if (agentWord) return { menu: 'agent', word: agentWord };
  if (!lead.startsWith('/')) {
    const fileWord = open('@');
    if (
      fileWord &&
      fileWord.query.trim() !== '' &&
      input.files?.query === fileWord.query &&
      input.files.results.length > 0
    )
      return { menu: 'file', word: fileWord };
  }
  return null;
}

/** The "@" query to search for, or null (a blank query searches nothing). */
export function fileQuery(draft: string, caret: number | null): string | null {
  if (draft.trimStart().startsWith('/')) return null;
  const word = triggerWord(draft, caret, '@');
  return word && word.query.trim() !== '' ? word.query : null;
}

/** True when a skill load belongs to what the draft shows. */
export function wantsSkills(input: Pick<MenuInput, 'draft' | 'caret' | 'selectedCli'>): boolean {
  if (input.selectedCli === 'auto') return false;
  return (
    triggerWord(input.draft, input.caret, '$') !== null || /^\/skills?(?:\s|$)/i.test(input.draft.trimStart())
  );
}
