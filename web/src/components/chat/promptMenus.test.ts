import { describe, expect, it } from 'vitest';
import type { CustomAgentConfig, CustomPromptTemplate } from '../../lib/bridge/types';
import { partly } from '../../lib/partly';
import {
  applyEntry,
  escapeMenu,
  fileQuery,
  menuModel,
  openMenu,
  paletteSubmit,
  refreshDismissed,
  triggerWord,
  type MenuInput,
  type OpenMenu,
  type Trigger,
} from './promptMenus';

const greet = partly<CustomPromptTemplate>({
  id: 'p1',
  name: 'greet',
  content: 'Hello $NAME $PLACE',
  scope: 'global',
});

function input(over: Partial<MenuInput> = {}): MenuInput {
  return {
    draft: '',
    caret: null,
    selectedCli: 'codex',
    effectiveCli: 'codex',
    reviewOpen: false,
    tab: { planMode: false, fastMode: false, effortLevel: null, modelOverrides: {}, permissionOverrides: {} },
    templates: [greet],
    agents: [],
    capabilities: null,
    capabilityStatus: 'ready',
    skills: [],
    skillStatus: 'ready',
    files: null,
    dismissed: {},
    ...over,
  };
}

const titles = (i: MenuInput) => {
  const menu = openMenu(i);
  return menu ? menuModel(menu, i).sections.flatMap((s) => s.items.map((it) => it.title)) : null;
};

describe('trigger words', () => {
  it.each<[string, number | null, Trigger, string | null]>([
    ['@src', null, '@', '0:src'],
    ['see @src/ma', null, '@', '4:src/ma'],
    ['mail a@b', null, '@', null],
    ['@a@b', null, '@', null],
    ['$my-skill.v2', null, '$', '0:my-skill.v2'],
    ['$my skill', null, '$', null],
    ['x $ab', 4, '$', '2:a'],
    ['#rev', null, '#', '0:rev'],
    ['!gr and more', 3, '!', '0:gr'],
    ['!', null, '!', '0:'],
  ])('%j at %s for %s gives %s', (draft, caret, trigger, mark) => {
    expect(triggerWord(draft, caret, trigger)?.mark ?? null).toBe(mark);
  });

  it('keeps a dismissed picker closed until its word changes', () => {
    const open = input({ draft: '#re' });
    const menu = openMenu(open) as OpenMenu;
    expect(menu.menu).toBe('agent');
    const [dismiss] = escapeMenu(menu);
    const dismissed = { '#': (dismiss as { mark: string }).mark };
    expect(openMenu({ ...open, dismissed })).toBeNull();
    const kept = refreshDismissed(dismissed, '#re', null);
    expect(kept).toBe(dismissed);
    const typed = refreshDismissed(dismissed, '#rev', null);
    expect(typed).toEqual({});
    expect(openMenu({ ...open, draft: '#rev', dismissed: typed })?.menu).toBe('agent');
  });
});

describe('which menu opens', () => {
  it.each<[string, Partial<MenuInput>, string | null]>([
    ['/', {}, 'palette:list'],
    ['  /he', {}, 'palette:list'],
    ['/help  ', {}, 'palette:help'],
    ['/SKILLS fo', {}, 'palette:skill'],
    ['/skills', { selectedCli: 'auto' }, 'palette:list'],
    ['/fast', {}, 'palette:speed'],
    ['/fast', { selectedCli: 'claude', effectiveCli: 'claude' }, 'palette:list'],
    ['/model gp', {}, 'palette:argument'],
    ['/Model gp', {}, 'palette:list'],
    ['/prompts:greet ', {}, null],
    ['/prompts:gre', {}, 'palette:list'],
    ['/review', { selectedCli: 'claude', effectiveCli: 'claude' }, null],
    ['/review', { selectedCli: 'gemini', effectiveCli: 'gemini' }, 'palette:list'],
    ['/goal ship it', {}, null],
    ['/goal ship it', { selectedCli: 'claude', effectiveCli: 'claude' }, 'palette:list'],
    ['/', { reviewOpen: true }, null],
    ['$sk', {}, 'skill'],
    ['$sk', { selectedCli: 'auto' }, null],
    ['!g', {}, 'template'],
    ['#', {}, 'agent'],
    ['@', {}, null],
    ['@sr', {}, null],
    [
      '@sr',
      { files: { query: 'sr', results: [{ id: '1', kind: 'directory', relativePath: 'src', name: 'src' }] } },
      'file',
    ],
  ])('%j with %j opens %s', (draft, over, expected) => {
    const menu = openMenu(input({ draft, ...over }));
    const shown = menu ? (menu.menu === 'palette' ? `palette:${menu.view}` : menu.menu) : null;
    expect(shown).toBe(expected);
  });
});

describe('the command palette', () => {
  it('lists commands whose word starts with the filter or whose label holds it', () => {
    const model = menuModel(openMenu(input({ draft: '/mo' })) as OpenMenu, input({ draft: '/mo' }));
    const rows = model.sections.flatMap((s) => s.items.map((i) => i.title));
    expect(rows).toEqual(['/plan', '/model', '/fast', '/memory']);
    expect(model.title).toBe('Codex Commands');
    expect(model.sections.map((s) => s.title)).toEqual(['Session Controls', 'Workspace Tools']);
    expect(model.sections[0].items[1]).toMatchObject({ meta: 'default', badge: 'pick' });
  });

  it.each<[string, Partial<MenuInput>, boolean]>([
    ['/sk', {}, true],
    ['/skil', {}, true],
    ['/sk', { selectedCli: 'auto' }, false],
  ])('%j with %j offers the skills shortcut: %s', (draft, over, offered) => {
    expect(titles(input({ draft, ...over }))?.includes('/skills') ?? false).toBe(offered);
  });

  it('shows templates with their hint and the empty row when nothing matches', () => {
    expect(titles(input({ draft: '/gree' }))).toEqual(['/prompts:greet NAME="" PLACE=""']);
    expect(titles(input({ draft: '/zzz' }))).toEqual(['No matching commands']);
    expect(titles(input({ draft: '/', selectedCli: 'auto' }))).not.toContain('/goal');
  });

  it('shows the current values in the help view', () => {
    const i = input({
      draft: '/help',
      tab: { ...input().tab, planMode: true, effortLevel: 'high' },
    });
    const model = menuModel(openMenu(i) as OpenMenu, i);
    expect(model.entries).toEqual([]);
    const items = model.sections.flatMap((s) => s.items);
    expect(items.find((x) => x.id === 'plan')?.subtitle).toContain('\nCurrent: ON');
    expect(items.find((x) => x.id === 'permissions')?.subtitle).toContain('Current: workspace-write');
    expect(items.at(-1)).toMatchObject({ title: '/skills', meta: 'Prompt Skills' });
  });
});

const codexModels = {
  model: {
    supported: true,
    options: [
      { value: 'gpt-5.4', label: 'gpt-5.4', source: 'runtime' },
      { value: 'mine', label: 'Mine', source: 'custom' },
    ],
    note: null,
  },
};

describe('the argument pickers', () => {
  it('offers a typed model under "Typed Value" when no option equals it', () => {
    const i = input({ draft: '/model gpt-5', capabilities: codexModels });
    const model = menuModel(openMenu(i) as OpenMenu, i);
    expect(model.sections.map((s) => [s.title, s.items.map((x) => x.title)])).toEqual([
      ['Detected', ['gpt-5.4']],
      ['Typed Value', ['gpt-5']],
    ]);
    expect(model.description).toContain('After selecting a Codex model');
    const exact = input({ draft: '/model GPT-5.4', capabilities: codexModels });
    expect(menuModel(openMenu(exact) as OpenMenu, exact).sections.map((s) => s.title)).toEqual(['Detected']);
  });

  it.each<[Partial<MenuInput>, string]>([
    [{ capabilities: null, capabilityStatus: 'loading' }, 'Loading options'],
    [{ capabilities: null, capabilityStatus: 'error' }, 'No selectable options'],
    [
      { capabilities: { effort: { supported: false, options: [], note: 'Only Claude.' } } },
      'No selectable options',
    ],
  ])('shows the state row for %j', (over, row) => {
    const i = input({ draft: '/effort ', ...over });
    expect(titles(i)).toEqual([row]);
  });

  it('moves a Codex model choice on to the effort picker, and runs other choices', () => {
    const i = input({ draft: '/model gpt', capabilities: codexModels });
    const menu = openMenu(i) as OpenMenu;
    const entry = menuModel(menu, i).entries[0];
    expect(applyEntry(entry, menu, i)).toEqual([
      { type: 'draft', text: '/effort ' },
      { type: 'loadCapabilities', cli: 'codex' },
      { type: 'execute', command: { kind: 'model', args: ['gpt-5.4'], rawInput: '/model gpt-5.4' } },
    ]);
    const claude = { ...i, selectedCli: 'claude' as const, effectiveCli: 'claude' };
    expect(applyEntry(entry, menu, claude)[0]).toEqual({ type: 'draft', text: '' });
  });
});

describe('applying rows', () => {
  const folder = { id: 'd', kind: 'directory', relativePath: 'src/app', name: 'app' };
  const file = { id: 'f', kind: 'file', relativePath: 'src/main.ts', name: 'main.ts' };

  it.each([
    [folder, 'see @src/app/', 'src/app/'],
    [file, 'see @src/main.ts ', null],
  ])('puts the chosen %j in place of the "@" word', (choice, draft, next) => {
    const i = input({ draft: 'see @sr', files: { query: 'sr', results: [choice] } });
    const menu = openMenu(i) as OpenMenu;
    const [effect] = applyEntry(menuModel(menu, i).entries[0], menu, i);
    expect(effect).toEqual({ type: 'draft', text: draft, caret: draft.length });
    expect(fileQuery(draft, draft.length)).toBe(next);
  });

  it('offers only "创建智能体" without agents and attaches a chosen agent', () => {
    expect(titles(input({ draft: '#' }))).toEqual(['创建智能体']);
    const agent = partly<CustomAgentConfig>({ id: 'a1', name: 'Reviewer', prompt: 'Be strict' });
    const i = input({ draft: 'fix it #rev', agents: [agent] });
    const menu = openMenu(i) as OpenMenu;
    const model = menuModel(menu, i);
    expect(model.sections.map((s) => s.title)).toEqual(['智能体', '管理']);
    expect(applyEntry(model.entries[0], menu, i)).toEqual([
      { type: 'draft', text: 'fix it ', caret: 7 },
      { type: 'dismiss', trigger: '#', mark: '7:rev' },
      { type: 'selectAgent', agent },
    ]);
    expect(applyEntry(model.entries[1], menu, i).at(-1)).toEqual({
      type: 'navigate',
      path: '/settings/agents',
    });
  });

  it('inserts a template with the caret between the first quotes', () => {
    const i = input({ draft: '!gr' });
    const menu = openMenu(i) as OpenMenu;
    const [draft] = applyEntry(menuModel(menu, i).entries[0], menu, i);
    expect(draft).toEqual({ type: 'draft', text: '/prompts:greet NAME="" PLACE=""', caret: 21 });
  });

  it('replaces a "$" word by the skill name', () => {
    const skill = { name: 'lint', displayName: 'Lint', scope: 'user', source: 'user' };
    const i = input({ draft: 'run $li now', caret: 7, skills: [skill] });
    const menu = openMenu(i) as OpenMenu;
    const model = menuModel(menu, i);
    expect(model.sections[0].items[0]).toMatchObject({ title: 'Lint', meta: 'lint', chips: ['user'] });
    expect(applyEntry(model.entries[0], menu, i)[0]).toEqual({
      type: 'draft',
      text: 'run $lint now',
      caret: 9,
    });
  });

  it.each<[string, string, string[]]>([
    ['/he', 'help', ['draft:/help']],
    ['/model', 'model', ['loadCapabilities', 'draft:/model ']],
    ['/fa', 'fast', ['draft:/fast ']],
    ['/go', 'goal', ['draft:/goal ']],
    ['/rev', 'review', ['openReview', 'draft:']],
    ['/comp', 'compact', ['draft:', 'execute:/compact']],
  ])('a command row from %j (%s) gives %j', (draft, kind, effects) => {
    const i = input({ draft });
    const menu = openMenu(i) as OpenMenu;
    const entry = menuModel(menu, i).entries.find((e) => e.id === kind)!;
    const shown = applyEntry(entry, menu, i).map((e) =>
      e.type === 'draft'
        ? `draft:${e.text}`
        : e.type === 'execute'
          ? `execute:${e.command.rawInput}`
          : e.type,
    );
    expect(shown).toEqual(effects);
  });
});

describe('Escape and Enter with the palette open', () => {
  it.each<[string, string]>([
    ['/mo', ''],
    ['/help', '/'],
    ['/model x', '/'],
    ['/fast', '/'],
  ])('Escape in %j leaves %j', (draft, left) => {
    expect(escapeMenu(openMenu(input({ draft })) as OpenMenu)).toEqual([{ type: 'draft', text: left }]);
  });

  it('runs a typed command line, refuses an unmatched option and leaves other text to be sent', () => {
    const at = (draft: string, over: Partial<MenuInput> = {}) => {
      const i = input({ draft, ...over });
      const menu = openMenu(i) as OpenMenu;
      return paletteSubmit(menu, menuModel(menu, i), i);
    };
    expect(at('/compact now')).toEqual([
      { type: 'draft', text: '' },
      { type: 'execute', command: { kind: 'compact', args: ['now'], rawInput: '/compact now' } },
    ]);
    expect(at('/nothing here')).toBeNull();
    expect(at('/help')).toEqual([]);
    expect(
      at('/effort zzz', { capabilities: { effort: { supported: true, options: [], note: null } } }),
    ).toEqual([{ type: 'note', text: 'No matching effort option for Codex.' }]);
    expect(at('/effort zzz', { capabilityStatus: 'loading' })).toEqual([]);
  });
});
