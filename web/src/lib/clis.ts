// The CLIs as the native side lists them, one row each: the page's lists, labels and branches
// look a CLI up here by id instead of naming it.

import { cliRows, type CliId, type CliRow } from './bridge/contract.gen';

export type { CliId, CliRow };
export { cliRows };

/** The yes-or-no facts of a row: what a branch asks of a CLI instead of naming it. */
export type CliFact = { [K in keyof CliRow]: CliRow[K] extends boolean ? K : never }[keyof CliRow];

/** Every CLI id, in the order the page lists them. */
export const CLI_IDS: readonly CliId[] = cliRows.map((row) => row.id);

/** The first listed CLI (Codex): the one a fresh workspace, tab or picker starts with. */
export const firstCli: CliId = cliRows[0].id;

/** The CLI the native side's automatic orchestration plans and answers with (orchestration_run). */
export const orchestrationCli: CliId = cliRowOrFirst('claude').id;

export function isCliId(value: unknown): value is CliId {
  return cliRows.some((row) => row.id === value);
}

/** The row of `id`; nothing for an id no row has (auto, a stored id of a CLI since removed). */
export function cliRow(id: string | null | undefined): CliRow | undefined {
  return cliRows.find((row) => row.id === id);
}

/** Whether `id` is a CLI whose row has `fact`; no for an id no row has (auto included). */
export function cliHas(id: string | null | undefined, fact: CliFact): boolean {
  return cliRow(id)?.[fact] === true;
}

/** The ids of the CLIs whose row has `fact`, in the listed order. */
export function clisWith(fact: CliFact): CliId[] {
  return cliRows.filter((row) => row[fact]).map((row) => row.id);
}

/** The row of `id`, or the first listed (Codex) for an id no row has, where one must be chosen. */
export function cliRowOrFirst(id: string | null | undefined): CliRow {
  return cliRow(id) ?? cliRows[0];
}

/** The row's short name ("Codex"), or the id itself for an id no row has. */
export function cliName(id: string): string {
  return cliRow(id)?.name ?? id;
}

/** The row's long name ("Claude Code"), or the id itself for an id no row has. */
export function cliTitle(id: string): string {
  return cliRow(id)?.title ?? id;
}
