import { describe, expect, it } from 'vitest';
import { GROUP_TITLES, SLASH_COMMANDS, groupOf, parseSlashCommand, perCliValue } from './slashCommands';

describe('slash-command parser', () => {
  it.each([
    ['/PLAN', { kind: 'plan', args: [], rawInput: '/PLAN' }],
    ['/model  gpt-5.4  ', { kind: 'model', args: ['gpt-5.4'], rawInput: '/model  gpt-5.4  ' }],
    ['/review base Main', { kind: 'review', args: ['base', 'Main'], rawInput: '/review base Main' }],
    ['/ plan', null],
    ['/nothing', null],
    ['plan', null],
    ['/skills', null],
  ])('%j parses as %j', (text, command) => {
    expect(parseSlashCommand(text)).toEqual(command);
  });

  it('groups the catalog in menu order', () => {
    const order = new Map<string, string[]>();
    for (const c of SLASH_COMMANDS)
      order.set(groupOf(c.kind), [...(order.get(groupOf(c.kind)) ?? []), c.kind]);
    expect([...order.entries()]).toEqual([
      ['session', ['plan', 'goal', 'model', 'permissions', 'status', 'session', 'effort', 'fast', 'review']],
      ['history', ['compact', 'clear', 'rewind', 'cost', 'help', 'export']],
      ['workspace', ['diff', 'memory']],
    ]);
    expect(groupOf('context')).toBe('workspace');
    expect(Object.values(GROUP_TITLES)).toEqual(['Session Controls', 'Workspace Tools', 'History & Context']);
    expect([perCliValue(undefined, 'codex'), perCliValue({ codex: 'x' }, 'codex')]).toEqual([null, 'x']);
  });
});
