// Every native command as a bridge method, derived from the generated contract: named in camel case
// (or by the page's own name below), taking the command's payload keys in the native parameter order,
// answering the command's reply. A new command is a method here without a line on the page.

import { commandTable, type CommandArgs, type CommandName, type CommandReply } from './contract.gen';

/** The window, notification, process and updater commands belong to the shell (`shell.ts`). */
export type PageCommand = Exclude<CommandName, `${string}:${string}`>;

// The page's names for commands whose camel-case name it does not use.
const PAGE_NAMES = {
  delete_chat_message_record: 'deleteChatMessage',
  get_github_issues: 'getGitHubIssues',
  get_github_pull_requests: 'getGitHubPullRequests',
  code_intel_definition: 'getCodeIntelDefinition',
  code_intel_references: 'getCodeIntelReferences',
} as const satisfies Partial<Record<PageCommand, string>>;

type Camel<S extends string> = S extends `${infer H}_${infer T}` ? `${H}${Capitalize<Camel<T>>}` : S;
export type MethodName<K extends PageCommand> = K extends keyof typeof PAGE_NAMES
  ? (typeof PAGE_NAMES)[K]
  : Camel<K>;

type TableRow<K extends CommandName> = Extract<(typeof commandTable)[number], { name: K }>;
// The payload keys in order (the shell supplies `app` and `store`), an optional key an optional place.
type Params<A, Args> = A extends readonly [infer H, ...infer R]
  ? H extends { kind: 'app' | 'store' }
    ? Params<R, Args>
    : H extends { key: infer Key extends keyof Args; optional: true }
      ? [Args[Key]?, ...Params<R, Args>]
      : H extends { key: infer Key extends keyof Args }
        ? [Args[Key], ...Params<R, Args>]
        : never
  : [];
export type ParamsOf<K extends CommandName> = Params<TableRow<K>['args'], CommandArgs<K>>;

/** A command that answers nothing (null) is a method that answers nothing the caller reads. */
type Answer<K extends CommandName> = [CommandReply<K>] extends [null] ? void : CommandReply<K>;

export type CommandMethods = {
  [K in PageCommand as MethodName<K>]: (...params: ParamsOf<K>) => Promise<Answer<K>>;
};

/** Sends one command with its arguments; a left-out argument travels as an absent key. */
export type Send = <K extends CommandName>(cmd: K, args: Record<string, unknown>) => Promise<CommandReply<K>>;

function methodName(command: string): string {
  const named = (PAGE_NAMES as Record<string, string>)[command];
  return named ?? command.replace(/_([a-z])/g, (_, c: string) => c.toUpperCase());
}

/** The payload keys of a command in parameter order. */
export function payloadKeys(command: string): string[] {
  const row = commandTable.find((c) => c.name === command);
  return (row?.args ?? []).filter((a) => a.kind !== 'app' && a.kind !== 'store').map((a) => a.key);
}

/** Each page command's method name and command, in the table's order. */
export const derivedMethods: readonly (readonly [method: keyof CommandMethods, command: PageCommand])[] =
  commandTable
    .map((c) => c.name)
    .filter((name): name is PageCommand => !name.includes(':'))
    .map((name) => [methodName(name) as keyof CommandMethods, name] as const);

export function commandMethods(send: Send): CommandMethods {
  const methods: Record<string, (...params: unknown[]) => Promise<unknown>> = {};
  for (const [method, command] of derivedMethods) {
    const keys = payloadKeys(command);
    methods[method] = (...params) => send(command, Object.fromEntries(keys.map((k, i) => [k, params[i]])));
  }
  // Each member sends its command with its parameters under the table's keys, as its type says.
  return methods as CommandMethods;
}
