// The hooks section's files: where each CLI keeps its user-level hooks, and the save, which for
// Codex also has to switch the hooks feature on in its config.toml.

import { bridge } from '../bridge';
import { readExternal, writeExternal } from './externalFiles';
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

/**
 * Writes the hooks file over the version read (`base`), then the configuration it needs, if any,
 * over the version just read of it. Answers the hooks file's new version.
 */
export async function writeHooksFile(
  path: string,
  text: string,
  base: string | null,
  config: ConfigPatch | null,
): Promise<string> {
  const version = await writeExternal(path, text, base);
  if (!config) return version;
  const current = await readExternal(config.path);
  const patched = config.patch(current.content);
  if (!current.exists || patched !== current.content)
    await writeExternal(config.path, patched, current.version);
  return version;
}
