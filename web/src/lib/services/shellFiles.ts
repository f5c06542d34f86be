import { getShell, hasInjectedShell } from '../bridge/shell';

/** The address the page loads a local file from: the shell's own where there is one, else the path. */
export const shellFileSource = (path: string): string =>
  hasInjectedShell() ? getShell().convertFileSrc(path) : path;

/** The shell's address of a local file, or null outside the shell. */
export function shellAssetAddress(path: string): string | null {
  try {
    return getShell().convertFileSrc(path);
  } catch {
    return null;
  }
}
