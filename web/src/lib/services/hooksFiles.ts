// The hooks section's files: where each CLI keeps its user-level hooks, and the save, which for
// Codex also has to switch the hooks feature on in its config.toml.

import { bridge } from '../bridge';
import { readExternal } from './externalFiles';
import type { CliId } from '../clis';

export type HooksCli = CliId;

const USER_FILE: Record<HooksCli, () => Promise<string>> = {
  codex: () => bridge.getCodexConfigPath(),
  claude: () => bridge.getClaudeSettingsPath(),
  gemini: () => bridge.getGeminiSettingsPath(),
};

/** The CLI's user-level settings file; null where the runtime cannot say. */
export async function userHooksFile(cli: HooksCli): Promise<string | null> {
  const path = await USER_FILE[cli]().catch(() => null);
  return path ? String(path) : null;
}

/** A configuration file rewritten by `patch`; written only when it is missing or the patch changes it. */
export interface ConfigPatch {
  path: string;
  patch(content: string): string;
}

/** Writes the hooks file, then the configuration it needs, if any. */
export async function writeHooksFile(path: string, text: string, config: ConfigPatch | null): Promise<void> {
  await bridge.writeExternalAbsoluteFile(path, text);
  if (!config) return;
  const current = await readExternal(config.path);
  const patched = config.patch(current.content);
  if (!current.exists || patched !== current.content)
    await bridge.writeExternalAbsoluteFile(config.path, patched);
}
