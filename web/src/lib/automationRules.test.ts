// The page picks a goal's owner by the rows the native side sends, with its lower-casing and join.

import { describe, expect, it } from 'vitest';
import { automationRuleDefaults, goalOwner, ruleConfigDefaults } from './automationRules';

describe('the owner of a goal', () => {
  it.each([
    ['Build the API', '', 'gemini'], // build holds "ui"
    ['Review the UI layout', '', 'gemini'], // interface words are tried first
    ['Fix', 'redesign the settings page', 'gemini'],
    ['Analyse why the cache misses', '', 'claude'],
    ['ANALYZE the logs', '', 'claude'],
    ['Sort it out', 'be reasonable', 'claude'],
    ['整理日志', '清理临时文件', 'codex'],
    ['', '', 'codex'],
    ['Ｕｉ', '', 'codex'], // only ASCII letters are lower-cased
    ['u', 'i', 'codex'], // title and goal are joined by a line feed
  ])('%s / %s', (title, goal, owner) => {
    expect(goalOwner(title, goal)).toBe(owner);
  });
});

describe('the rule defaults', () => {
  it('are the built-in profile without its name', () => {
    expect(ruleConfigDefaults).not.toHaveProperty('id');
    expect(ruleConfigDefaults).not.toHaveProperty('label');
    expect({
      ...ruleConfigDefaults,
      id: automationRuleDefaults.id,
      label: automationRuleDefaults.label,
    }).toEqual(automationRuleDefaults);
  });
});
