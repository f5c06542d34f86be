import { useCallback, useEffect, useState } from 'react';
import { bridge } from '../bridge';
import { useLatest } from '../requests/latest';
import { pageStore } from '../store/store';
import { errorText, readExternal, type ExternalFile } from './externalFiles';

/** One CLI configuration file as the vendor settings show it. */
export interface FileView extends ExternalFile {
  path: string;
  loading: boolean;
  error: string | null;
}
export const NO_FILE: FileView = {
  path: '',
  loading: true,
  exists: false,
  content: '',
  truncated: false,
  version: null,
  error: null,
};

export function siblingFile(path: string, name: string): string {
  const at = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  if (at < 0) return name;
  return path.slice(0, at + 1) + name;
}

async function readFile(path: string): Promise<FileView> {
  try {
    return { path, loading: false, error: null, ...(await readExternal(path)) };
  } catch (e) {
    return { ...NO_FILE, path, loading: false, error: errorText(e) };
  }
}

/** Claude's settings.json and Codex's config.toml and auth.json, read on mount; `readCodex` reads Codex's again. */
export function useVendorFiles() {
  const [claude, setClaude] = useState<FileView>(NO_FILE);
  const [config, setConfig] = useState<FileView>(NO_FILE);
  const [auth, setAuth] = useState<FileView>(NO_FILE);

  // A read again while one is on its way: only the newer one lands.
  const codexReads = useLatest();
  const readCodex = useCallback(async () => {
    const read = codexReads.take();
    const path = await bridge.getCodexConfigPath().catch(() => null);
    if (!path) {
      const missing = { ...NO_FILE, loading: false, error: '当前运行时无法解析 Codex 全局配置路径。' };
      if (!codexReads.holds(read)) return;
      setConfig(missing);
      setAuth(missing);
      return;
    }
    const [c, a] = await Promise.all([
      readFile(String(path)),
      readFile(siblingFile(String(path), 'auth.json')),
    ]);
    if (!codexReads.holds(read)) return;
    setConfig(c);
    setAuth(a);
  }, [codexReads]);

  useEffect(() => {
    void Promise.resolve().then(async () => {
      const path = await bridge.getClaudeSettingsPath().catch(() => null);
      setClaude(
        path
          ? await readFile(String(path))
          : { ...NO_FILE, loading: false, error: '当前运行时无法解析 Claude 配置路径。' },
      );
      await readCodex();
    });
  }, [readCodex]);

  return { claude, config, auth, readCodex };
}

/** Has Codex read its configuration again; the answer's text, or a count of the sessions it restarted. */
export async function reloadCodexRuntime(): Promise<string> {
  const answer = await bridge.reloadCodexRuntimeConfig();
  return answer?.message || `已刷新，影响会话 ${answer?.restartedSessions ?? 0} 个。`;
}

/** Reads the application state of `root` again, so the runtimes shown follow a changed configuration. */
export async function refreshAppState(root: string): Promise<void> {
  pageStore.store.getState().setAppState(await bridge.loadAppState(root, true));
}
