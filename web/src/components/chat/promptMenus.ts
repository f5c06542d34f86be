// The prompt bar's pop-up menus as pure functions of the draft, the caret and the store state:
// which menu is open, what it lists, and what applying a row or pressing Escape does.

import type { CustomAgentConfig, CustomPromptTemplate, SelectedCli } from '../../lib/bridge/types';
import {
  DEFAULT_PERMISSION_MODE,
  GROUP_TITLES,
  SLASH_COMMANDS,
  groupOf,
  parseSlashCommand,
  takesPickerArgument,
  type AcpCommand,
  type SlashCommand,
} from '../../lib/chat/slashCommands';
import { argumentHint, insertionText } from '../../lib/chat/promptTemplates';
import type { CapabilityGroup, CapabilityOption } from '../../lib/chat/customModels';
import { cliLabel } from './promptBarLogic';
import { cliHas } from '../../lib/clis';

export type Trigger = '@' | '$' | '#' | '!';
export const TRIGGERS: Trigger[] = ['@', '$', '#', '!'];

const QUERY: Record<Trigger, RegExp> = {
  '@': /(^|\s)@([^\s@]*)$/u,
  $: /(^|\s)\$([\p{L}\p{N}._-]*)$/u,
  '#': /(^|\s)#([^\s#]*)$/u,
  '!': /(^|\s)!([^\s!]*)$/u,
};

export interface TriggerWord {
  trigger: Trigger;
  start: number;
  end: number;
  query: string;
  mark: string;
}

/** The trigger word that ends at the caret, if any. */
export function triggerWord(draft: string, caret: number | null, trigger: Trigger): TriggerWord | null {
  const end = caret === null ? draft.length : Math.min(Math.max(caret, 0), draft.length);
  const m = QUERY[trigger].exec(draft.slice(0, end));
  if (!m) return null;
  const start = m.index + m[1].length;
  const query = m[2];
  return { trigger, start, end, query, mark: `${start}:${query}` };
}

export type Dismissed = Partial<Record<Trigger, string>>;

/** Forgets a dismissed mark once its trigger word changes or goes away. */
export function refreshDismissed(dismissed: Dismissed, draft: string, caret: number | null): Dismissed {
  let changed = false;
  const next: Dismissed = {};
  for (const t of TRIGGERS) {
    const mark = dismissed[t];
    if (mark === undefined) continue;
    if (triggerWord(draft, caret, t)?.mark === mark) next[t] = mark;
    else changed = true;
  }
  return changed ? next : dismissed;
}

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

// ---- Menu models ----

export interface MenuItem {
  id: string;
  title: string;
  subtitle?: string;
  meta?: string;
  badge?: string;
  chips?: string[];
  disabled?: boolean;
}

export interface MenuSection {
  id: string;
  title?: string;
  items: MenuItem[];
}

export type OptionKind = 'model' | 'permissions' | 'effort' | 'fast';

export type MenuEntry =
  | { id: string; kind: 'command'; command: SlashCommand }
  | { id: string; kind: 'shortcut' }
  | { id: string; kind: 'skill'; skill: Skill }
  | { id: string; kind: 'prompt'; template: CustomPromptTemplate }
  | { id: string; kind: 'mention'; file: FileResult }
  | { id: string; kind: 'agent'; agent: CustomAgentConfig | null }
  | { id: string; kind: 'option'; option: OptionKind; value: string };

export interface MenuModel {
  title?: string;
  titleAction?: { label: string; loading: boolean };
  description?: string;
  footer?: string;
  back: boolean;
  sections: MenuSection[];
  entries: MenuEntry[];
}

const PALETTE_FOOTER_BACK = 'Esc returns to the command palette.';
const SKILLS_SHORTCUT = '/skills';

/** Commands the selected CLI offers in the palette; Auto offers all but the Codex goal. */
export function offeredCommands(selectedCli: SelectedCli): SlashCommand[] {
  if (selectedCli === 'auto') return SLASH_COMMANDS.filter((c) => c.kind !== 'goal');
  return SLASH_COMMANDS.filter((c) => c.supportedClis.includes(selectedCli));
}

/** The current value a command shows, or undefined for commands without one. */
export function currentValue(kind: string, selectedCli: SelectedCli, tab: TabSettings): string | undefined {
  const auto = selectedCli === 'auto';
  switch (kind) {
    case 'plan':
      return tab.planMode ? 'ON' : 'OFF';
    case 'model':
      return auto ? 'auto' : (tab.modelOverrides[selectedCli] ?? 'default');
    case 'permissions':
      return auto ? 'auto' : (tab.permissionOverrides[selectedCli] ?? DEFAULT_PERMISSION_MODE[selectedCli]);
    case 'effort':
      return tab.effortLevel ?? 'default';
    case 'fast':
      if (cliHas(selectedCli, 'picksSpeed')) return tab.fastMode ? 'FAST' : 'STD';
      return tab.fastMode ? 'ON' : 'OFF';
    default:
      return undefined;
  }
}

function grouped<T>(rows: T[], groupKey: (r: T) => string): [string, T[]][] {
  const groups = new Map<string, T[]>();
  for (const r of rows) {
    const key = groupKey(r);
    const list = groups.get(key);
    if (list) list.push(r);
    else groups.set(key, [r]);
  }
  return [...groups.entries()];
}

const byName = (a: CustomPromptTemplate, b: CustomPromptTemplate) => a.name.localeCompare(b.name);
const scopeMeta = (t: CustomPromptTemplate) => (t.scope === 'workspace' ? 'workspace' : 'global');

function commandList(input: MenuInput, filter: string): MenuModel {
  const { selectedCli, tab } = input;
  const sections: MenuSection[] = [];
  const entries: MenuEntry[] = [];
  const commands = offeredCommands(selectedCli).filter(
    (c) => c.slash.slice(1).startsWith(filter) || c.label.toLowerCase().includes(filter),
  );
  for (const [group, rows] of grouped(commands, (c) => groupOf(c.kind))) {
    const items = rows.map((c) => {
      entries.push({ id: c.kind, kind: 'command', command: c });
      return {
        id: c.kind,
        title: c.slash,
        subtitle: c.description,
        meta: currentValue(c.kind, selectedCli, tab),
        badge: c.argsHint || c.kind === 'fast' ? 'pick' : undefined,
      };
    });
    sections.push({ id: group, title: GROUP_TITLES[group as keyof typeof GROUP_TITLES], items });
  }
  const trimmed = filter.trim();
  if (selectedCli !== 'auto' && ('skills'.startsWith(trimmed) || 'skill'.startsWith(trimmed))) {
    entries.push({ id: SKILLS_SHORTCUT, kind: 'shortcut' });
    sections.push({
      id: 'skills',
      title: 'Skills',
      items: [
        {
          id: SKILLS_SHORTCUT,
          title: SKILLS_SHORTCUT,
          subtitle: 'Browse installed skills for the active CLI and insert one into the prompt.',
          badge: 'picker',
        },
      ],
    });
  }
  const templates = input.templates
    .filter(
      (t) =>
        `prompts:${t.name}`.startsWith(trimmed) ||
        t.name.toLowerCase().includes(trimmed) ||
        (t.description ?? '').toLowerCase().includes(trimmed),
    )
    .sort(byName);
  if (templates.length > 0) {
    sections.push({
      id: 'prompts',
      title: 'Prompt Templates',
      items: templates.map((t) => {
        const id = `prompt:${t.id}`;
        entries.push({ id, kind: 'prompt', template: t });
        const hint = argumentHint(t);
        return {
          id,
          title: `/prompts:${t.name}${hint ? ` ${hint}` : ''}`,
          subtitle: t.description?.trim() || 'Inject this prompt template into the composer.',
          meta: scopeMeta(t),
          badge: 'prompt',
        };
      }),
    });
  }
  if (entries.length === 0)
    sections.push({
      id: 'empty',
      items: [
        {
          id: 'empty',
          title: 'No matching commands',
          subtitle: 'Try another slash command or press Esc to return to the composer.',
        },
      ],
    });
  return {
    title: `${cliLabel(selectedCli)} Commands`,
    description:
      'Pick a command directly from the palette. Parameterized commands continue in-place with a second selection step.',
    footer:
      'Arrow keys move, Enter applies, Esc clears, Shift+Tab toggles plan mode when the palette is closed.',
    back: false,
    sections,
    entries,
  };
}

function helpView(input: MenuInput): MenuModel {
  const { selectedCli, tab } = input;
  const sections: MenuSection[] = grouped(offeredCommands(selectedCli), (c) => groupOf(c.kind)).map(
    ([group, rows]) => ({
      id: group,
      title: GROUP_TITLES[group as keyof typeof GROUP_TITLES],
      items: rows.map((c) => {
        const current = currentValue(c.kind, selectedCli, tab);
        return {
          id: c.kind,
          title: c.argsHint ? `${c.slash} ${c.argsHint}` : c.slash,
          subtitle: current === undefined ? c.description : `${c.description}\nCurrent: ${current}`,
          meta: c.label,
        };
      }),
    }),
  );
  if (selectedCli !== 'auto')
    sections.push({
      id: 'prompt-tools',
      title: 'Prompt Tools',
      items: [
        {
          id: SKILLS_SHORTCUT,
          title: SKILLS_SHORTCUT,
          subtitle: 'Open the skill picker for the active CLI and insert one into the prompt.',
          meta: 'Prompt Skills',
        },
      ],
    });
  return {
    title: `${cliLabel(selectedCli)} Help`,
    description:
      'Reference view for the active CLI. This panel explains each command without executing anything.',
    footer: PALETTE_FOOTER_BACK,
    back: true,
    sections,
    entries: [],
  };
}

const SOURCE_GROUPS: Record<string, { title: string; badge: string }> = {
  runtime: { title: 'Detected', badge: 'runtime' },
  fallback: { title: 'Presets', badge: 'preset' },
  custom: { title: 'Custom', badge: 'custom' },
};
const TYPED_GROUP = { title: 'Typed Value', badge: 'manual' };
const sourceGroup = (source: string) => SOURCE_GROUPS[source] ?? TYPED_GROUP;

const matches = (o: CapabilityOption, filter: string) =>
  [o.value, o.label, o.description ?? ''].some((s) => s.toLowerCase().includes(filter));

function optionRows(
  kind: OptionKind,
  options: CapabilityOption[],
  current: string | undefined,
): { sections: MenuSection[]; entries: MenuEntry[] } {
  const entries: MenuEntry[] = [];
  const sections = grouped(options, (o) => sourceGroup(o.source).title).map(([title, rows]) => ({
    id: title,
    title,
    items: rows.map((o) => {
      const id = `${kind}:${o.value}`;
      entries.push({ id, kind: 'option', option: kind, value: o.value });
      return {
        id,
        title: o.label || o.value,
        subtitle: o.description ?? undefined,
        meta: o.value === current ? 'current' : undefined,
        badge: sourceGroup(o.source).badge,
      };
    }),
  }));
  return { sections, entries };
}

function argumentPicker(
  input: MenuInput,
  kind: 'model' | 'permissions' | 'effort',
  filter: string,
): MenuModel {
  const cli = cliLabel(input.selectedCli);
  const current = currentValue(kind, input.selectedCli, input.tab) ?? 'default';
  const group = input.capabilities?.[kind] ?? null;
  const title = `Select ${kind} for ${cli}`;
  const titleAction =
    kind === 'model'
      ? {
          label: `Refresh ${cliLabel(input.effectiveCli)} model options`,
          loading: input.capabilityStatus === 'loading',
        }
      : undefined;
  const plain = (id: string, rowTitle: string, subtitle: string, badge?: string): MenuSection[] => [
    { id, items: [{ id, title: rowTitle, subtitle, badge }] },
  ];
  if (!group && (input.capabilityStatus === 'loading' || input.capabilityStatus === 'idle'))
    return {
      title,
      titleAction,
      description: `Current: ${current}. Loading available options from the installed CLI...`,
      footer: PALETTE_FOOTER_BACK,
      back: true,
      sections: plain(
        'loading',
        'Loading options',
        'Inspecting CLI help output and available flags.',
        'runtime',
      ),
      entries: [],
    };
  if (!group || !group.supported)
    return {
      title,
      titleAction,
      description: `Current: ${current}. This parameter is not exposed by the active CLI.`,
      footer: PALETTE_FOOTER_BACK,
      back: true,
      sections: plain(
        'unsupported',
        'No selectable options',
        group?.note || 'The active CLI does not expose this parameter as a selectable flag.',
      ),
      entries: [],
    };
  const wanted = filter.trim().toLowerCase();
  const options = group.options.filter((o) => matches(o, wanted));
  if (kind === 'model' && wanted && !group.options.some((o) => o.value.toLowerCase() === wanted)) {
    const typed = filter.trim();
    options.push({
      value: typed,
      label: typed,
      description: 'Apply the typed model value directly.',
      source: 'typed',
    });
  }
  const rows = optionRows(kind, options, current);
  const note = group.note ? ` ${group.note}` : '';
  const description =
    kind === 'model' && cliHas(input.selectedCli, 'effortFollowsModel')
      ? `Current: ${current}. After selecting a Codex model, you will immediately choose reasoning effort.${note}`
      : `Current: ${current}.${note}`;
  return {
    title,
    titleAction,
    description,
    footer: 'Arrow keys move, Enter applies, Esc returns to the command palette.',
    back: true,
    sections:
      rows.entries.length > 0
        ? rows.sections
        : plain(
            'none',
            'No matching options',
            'Refine the filter or press Esc to return to the command palette.',
          ),
    entries: rows.entries,
  };
}

const SPEED_OPTIONS: CapabilityOption[] = [
  { value: 'off', label: 'Standard', description: 'Use the normal Codex speed setting.', source: 'speed' },
  {
    value: 'on',
    label: 'Fast',
    description: 'Enable faster Codex responses for this session.',
    source: 'speed',
  },
];

function speedPicker(input: MenuInput, filter: string): MenuModel {
  const wanted = filter.trim().toLowerCase();
  const current = input.tab.fastMode ? 'on' : 'off';
  const entries: MenuEntry[] = [];
  const items = SPEED_OPTIONS.filter((o) => matches(o, wanted)).map((o) => {
    const id = `fast:${o.value}`;
    entries.push({ id, kind: 'option', option: 'fast', value: o.value });
    return {
      id,
      title: o.label,
      subtitle: o.description ?? undefined,
      meta: o.value === current ? 'current' : undefined,
      badge: 'mode',
    };
  });
  return {
    title: `Select speed for ${cliLabel(input.selectedCli)}`,
    description: `Current: ${input.tab.fastMode ? 'Fast' : 'Standard'}. This stays in sync with Session Config > Speed.`,
    footer: 'Arrow keys move, Enter applies, Esc returns to the command palette.',
    back: true,
    sections: [
      items.length > 0
        ? { id: 'speed', title: 'Speed', items }
        : {
            id: 'none',
            items: [
              {
                id: 'none',
                title: 'No matching speed mode',
                subtitle: 'Type fast or standard, or press Esc to return to the command palette.',
              },
            ],
          },
    ],
    entries,
  };
}

function skillModel(input: MenuInput, filter: string, inPalette: boolean): MenuModel {
  const cli = cliLabel(input.effectiveCli);
  const wanted = filter.trim().toLowerCase();
  const plain = (title: string, subtitle: string, badge?: string): MenuSection[] => [
    { id: 'state', items: [{ id: 'state', title, subtitle, badge }] },
  ];
  const chosen = `Select one skill to apply to the next ${cli} turn.`;
  if (input.skillStatus === 'loading' && input.skills.length === 0)
    return {
      title: `${cli} Skills`,
      description: `Loading the skills currently available for ${cli} in this workspace.`,
      footer: 'Type to narrow the list. Enter inserts the selected skill into the prompt.',
      back: inPalette,
      sections: plain(
        'Loading skills',
        'Inspecting the active CLI runtime and local skill directories.',
        'runtime',
      ),
      entries: [],
    };
  if (input.skillStatus === 'error')
    return {
      title: `${cli} Skills`,
      description: `Skill discovery failed for ${cli}.`,
      footer: 'Esc dismisses the picker.',
      back: inPalette,
      sections: plain(
        'Unable to load skills',
        'Check the installed CLI runtime and local skill directories, then try again.',
      ),
      entries: [],
    };
  const shown = input.skills.filter((s) =>
    [s.name, s.displayName ?? '', s.description ?? ''].some((t) => t.toLowerCase().includes(wanted)),
  );
  if (shown.length === 0)
    return {
      title: `${cli} Skills`,
      description: chosen,
      footer: 'Esc dismisses the picker.',
      back: inPalette,
      sections:
        input.skills.length === 0
          ? plain('No skills available', `${cli} does not expose any selectable skills for this workspace.`)
          : plain('No matching skills', 'Refine the filter or press Esc to return to the composer.'),
      entries: [],
    };
  const entries: MenuEntry[] = [];
  const sections = grouped(shown, (s) => s.scope || s.source || 'Skills').map(([title, rows]) => ({
    id: title,
    title,
    items: rows.map((s) => {
      const id = `skill:${s.path || s.name}`;
      entries.push({ id, kind: 'skill', skill: s });
      const display = s.displayName?.trim() || s.name;
      const chips = [...new Set([s.scope, s.source].filter((c): c is string => Boolean(c)))];
      return {
        id,
        title: display,
        subtitle: s.description || s.path || undefined,
        meta: display !== s.name ? s.name : undefined,
        chips,
      };
    }),
  }));
  return {
    title: `${cli} Skills`,
    description: chosen,
    footer: inPalette
      ? 'Arrow keys move, Enter inserts the skill, Esc returns to the command palette.'
      : 'Arrow keys move, Enter inserts the skill, Esc dismisses.',
    back: inPalette,
    sections,
    entries,
  };
}

function templatePicker(input: MenuInput, query: string): MenuModel {
  const wanted = query.trim().toLowerCase();
  const shown = input.templates
    .filter(
      (t) => t.name.toLowerCase().includes(wanted) || (t.description ?? '').toLowerCase().includes(wanted),
    )
    .sort(byName);
  const base = { title: '提示词模板', description: '选择一个模板，将它插入到当前输入框。', back: false };
  if (shown.length === 0) {
    const none = input.templates.length === 0;
    return {
      ...base,
      footer: 'Esc dismisses the picker.',
      sections: [
        {
          id: 'empty',
          items: [
            none
              ? {
                  id: 'empty',
                  title: '还没有提示词模板',
                  subtitle: '去设置页的 Prompts 区域新建模板后，这里就会出现可选项。',
                }
              : { id: 'empty', title: '没有匹配的提示词模板', subtitle: '换个关键词，或按 Esc 返回输入框。' },
          ],
        },
      ],
      entries: [],
    };
  }
  const entries: MenuEntry[] = shown.map((t) => ({ id: `prompt:${t.id}`, kind: 'prompt', template: t }));
  return {
    ...base,
    footer: 'Arrow keys move, Enter inserts the template, Esc dismisses.',
    sections: [
      {
        id: 'templates',
        title: '提示词模板',
        items: shown.map((t) => ({
          id: `prompt:${t.id}`,
          title: t.name,
          subtitle: t.description?.trim() || '插入这个提示词模板到当前输入框。',
          meta: scopeMeta(t),
          badge: 'prompt',
        })),
      },
    ],
    entries,
  };
}

export const CREATE_AGENT = '创建智能体';
const CREATE_AGENT_ID = 'agent:create';

function agentPicker(input: MenuInput, query: string): MenuModel {
  const wanted = query.trim().toLowerCase();
  const shown = input.agents.filter(
    (a) => a.name.toLowerCase().includes(wanted) || (a.prompt ?? '').toLowerCase().includes(wanted),
  );
  const sections: MenuSection[] = [];
  const entries: MenuEntry[] = shown.map((a) => ({ id: `agent:${a.id}`, kind: 'agent', agent: a }));
  if (shown.length > 0)
    sections.push({
      id: 'agents',
      title: '智能体',
      items: shown.map((a) => ({ id: `agent:${a.id}`, title: a.name })),
    });
  entries.push({ id: CREATE_AGENT_ID, kind: 'agent', agent: null });
  sections.push({ id: 'manage', title: '管理', items: [{ id: CREATE_AGENT_ID, title: CREATE_AGENT }] });
  return {
    title: '智能体选择',
    description: '选择一个角色型智能体附着到当前会话。发送时会自动注入角色提示。',
    footer: 'Arrow keys move, Enter applies, Esc dismisses.',
    back: false,
    sections,
    entries,
  };
}

const isFolder = (f: FileResult) => f.kind === 'directory';

function filePicker(input: MenuInput): MenuModel {
  const results = input.files?.results ?? [];
  return {
    back: false,
    sections: [
      {
        id: 'files',
        items: results.map((f) => ({
          id: `file:${f.id}`,
          title: isFolder(f) ? `${f.relativePath}/` : f.relativePath,
          subtitle: isFolder(f) ? '文件夹' : f.name,
          badge: isFolder(f) ? 'DIR' : 'FILE',
        })),
      },
    ],
    entries: results.map((f) => ({ id: `file:${f.id}`, kind: 'mention', file: f })),
  };
}

export function menuModel(menu: OpenMenu, input: MenuInput): MenuModel {
  switch (menu.menu) {
    case 'palette':
      switch (menu.view) {
        case 'list':
          return commandList(input, menu.filter);
        case 'help':
          return helpView(input);
        case 'argument':
          return argumentPicker(input, menu.kind, menu.filter);
        case 'speed':
          return speedPicker(input, menu.filter);
        case 'skill':
          return skillModel(input, menu.filter, true);
      }
      break;
    case 'skill':
      return skillModel(input, menu.word.query, false);
    case 'template':
      return templatePicker(input, menu.word.query);
    case 'agent':
      return agentPicker(input, menu.word.query);
    case 'file':
      return filePicker(input);
  }
  return { back: false, sections: [], entries: [] };
}

/** The panel shows only when some section has rows. */
export function menuVisible(model: MenuModel): boolean {
  return model.sections.some((s) => s.items.length > 0);
}

// ---- Applying a row, Escape and submit ----

export type MenuEffect =
  | { type: 'draft'; text: string; caret?: number }
  | { type: 'execute'; command: AcpCommand }
  | { type: 'loadCapabilities'; cli: string }
  | { type: 'loadSkills'; cli: string }
  | { type: 'openReview' }
  | { type: 'dismiss'; trigger: Trigger; mark: string }
  | { type: 'selectAgent'; agent: CustomAgentConfig }
  | { type: 'navigate'; path: string }
  | { type: 'note'; text: string };

const run = (kind: string, args: string[], rawInput: string): MenuEffect => ({
  type: 'execute',
  command: { kind, args, rawInput },
});

/** Dismisses the trigger word left at the caret after an insertion, so the menu stays closed. */
function dismissAfter(trigger: Trigger, text: string, caret: number, old: TriggerWord): MenuEffect {
  return { type: 'dismiss', trigger, mark: triggerWord(text, caret, trigger)?.mark ?? old.mark };
}

function replaceWord(draft: string, word: TriggerWord, text: string): string {
  return draft.slice(0, word.start) + text + draft.slice(word.end);
}

export function applyEntry(entry: MenuEntry, menu: OpenMenu, input: MenuInput): MenuEffect[] {
  const { draft, effectiveCli, selectedCli } = input;
  switch (entry.kind) {
    case 'command': {
      const c = entry.command;
      if (!c.supportedClis.includes(effectiveCli)) return [];
      if (c.kind === 'goal' && !cliHas(selectedCli, 'readsGoalCommand')) return [];
      if (c.kind === 'help') return [{ type: 'draft', text: '/help' }];
      if (c.kind === 'review' && cliHas(effectiveCli, 'reviewsWorkspace'))
        return [{ type: 'openReview' }, { type: 'draft', text: '' }];
      if (takesPickerArgument(c.kind))
        return [
          { type: 'loadCapabilities', cli: effectiveCli },
          { type: 'draft', text: `${c.slash} ` },
        ];
      if (c.kind === 'fast' && cliHas(effectiveCli, 'picksSpeed')) return [{ type: 'draft', text: '/fast ' }];
      if (c.kind === 'goal') return [{ type: 'draft', text: '/goal ' }];
      return [{ type: 'draft', text: '' }, run(c.kind, [], c.slash)];
    }
    case 'shortcut':
      return [
        { type: 'loadSkills', cli: effectiveCli },
        { type: 'draft', text: '/skills ' },
      ];
    case 'skill': {
      const name = entry.skill.name;
      if (menu.menu === 'skill') {
        const rest = draft.slice(menu.word.end);
        const inserted = `$${name}${/^\s/.test(rest) ? '' : ' '}`;
        const text = replaceWord(draft, menu.word, inserted);
        const caret = menu.word.start + inserted.length;
        return [{ type: 'draft', text, caret }, dismissAfter('$', text, caret, menu.word)];
      }
      const text = `$${name} `;
      return [{ type: 'draft', text, caret: text.length }];
    }
    case 'prompt': {
      const { text, caret } = insertionText(entry.template);
      const word = menu.menu === 'template' ? menu.word : null;
      const next = word ? replaceWord(draft, word, text) : text;
      const offset = word ? word.start : 0;
      const at = caret === null ? offset + text.length : offset + caret;
      const effects: MenuEffect[] = [{ type: 'draft', text: next, caret: at }];
      if (word) effects.push(dismissAfter('!', next, at, word));
      return effects;
    }
    case 'mention': {
      if (menu.menu !== 'file') return [];
      const f = entry.file;
      const inserted = isFolder(f) ? `@${f.relativePath}/` : `@${f.relativePath} `;
      return [
        {
          type: 'draft',
          text: replaceWord(draft, menu.word, inserted),
          caret: menu.word.start + inserted.length,
        },
      ];
    }
    case 'agent': {
      if (menu.menu !== 'agent') return [];
      const text = replaceWord(draft, menu.word, '').trimStart();
      const removedLead = draft.length - menu.word.end + menu.word.start - text.length;
      const caret = Math.max(0, menu.word.start - removedLead);
      const effects: MenuEffect[] = [
        { type: 'draft', text, caret },
        dismissAfter('#', text, caret, menu.word),
      ];
      if (entry.agent === null) effects.push({ type: 'navigate', path: '/settings/agents' });
      else effects.push({ type: 'selectAgent', agent: entry.agent });
      return effects;
    }
    case 'option': {
      const command = run(entry.option, [entry.value], `/${entry.option} ${entry.value}`);
      if (entry.option === 'model' && cliHas(effectiveCli, 'effortFollowsModel'))
        return [
          { type: 'draft', text: '/effort ' },
          { type: 'loadCapabilities', cli: effectiveCli },
          command,
        ];
      return [{ type: 'draft', text: '' }, command];
    }
  }
}

/** Escape while a menu is open. */
export function escapeMenu(menu: OpenMenu): MenuEffect[] {
  if (menu.menu === 'palette') return [{ type: 'draft', text: menu.view === 'list' ? '' : '/' }];
  return [{ type: 'dismiss', trigger: menu.word.trigger, mark: menu.word.mark }];
}

/** Enter with the palette open and nothing selectable (null: the palette does not take it). */
export function paletteSubmit(menu: OpenMenu, model: MenuModel, input: MenuInput): MenuEffect[] | null {
  if (menu.menu !== 'palette') return null;
  if (menu.view === 'help' || menu.view === 'skill') return [];
  if (model.entries.length > 0) return null;
  if (menu.view === 'list') {
    const command = parseSlashCommand(input.draft.trim());
    if (!command) return null;
    if (command.kind === 'goal') return [];
    return [
      { type: 'draft', text: '' },
      { type: 'execute', command },
    ];
  }
  if (menu.view === 'argument') {
    const loading =
      !input.capabilities?.[menu.kind] &&
      (input.capabilityStatus === 'loading' || input.capabilityStatus === 'idle');
    if (loading) return [];
    return [{ type: 'note', text: `No matching ${menu.kind} option for ${cliLabel(input.effectiveCli)}.` }];
  }
  return [];
}
