// The automation rules the native side declares: a job's rule defaults and who owns a goal.

import {
  automationRuleDefaults,
  goalOwnerRule,
  type AutomationGoalRuleConfig,
  type AutomationRuleProfile,
  type CliId,
} from './bridge/contract.gen';

export { automationRuleDefaults };
export type { AutomationRuleProfile };

/** The rules a job starts with: the built-in profile's, without its name. */
export const ruleConfigDefaults: AutomationGoalRuleConfig = (({ id: _id, label: _label, ...config }) =>
  config)(automationRuleDefaults);

// ASCII only, as the native side lowers the words: 'İ' stays itself.
const asciiLower = (text: string) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());

/** The owner of a goal whose words name none. */
export const goalOwnerOtherwise: CliId = goalOwnerRule.otherwise;

/** The CLI that owns a goal of these words (title and goal, or a prompt). */
export function goalOwner(...texts: string[]): CliId {
  const text = asciiLower(texts.join('\n'));
  const row = goalOwnerRule.rows.find((r) => r.words.some((word) => text.includes(word)));
  return row ? row.cli : goalOwnerOtherwise;
}
