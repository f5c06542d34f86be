import { bridge } from '../bridge';
import { failureOr } from '../requests/failure';

export interface ExternalFile {
  exists: boolean;
  content: string;
  truncated: boolean;
  /** What a save names as the file it replaces; null where no file was read. */
  version: string | null;
}

/** A file outside the workspaces, by absolute path; a missing one reads as empty. */
export async function readExternal(path: string): Promise<ExternalFile> {
  const got: Partial<ExternalFile> | null = await bridge.readExternalAbsoluteFile(path);
  return {
    exists: got?.exists === true,
    content: String(got?.content ?? ''),
    truncated: got?.truncated === true,
    version: typeof got?.version === 'string' ? got.version : null,
  };
}

/**
 * Writes `text` over the version of the file that was read (`base`; null where none was there): a
 * file changed since is not written over. Answers the written file's version.
 */
export async function writeExternal(path: string, text: string, base: string | null): Promise<string> {
  return (await bridge.writeExternalAbsoluteFile(path, text, base)).version;
}

/** What a failed call says, or `fallback` where it says nothing. */
export const errorText = (e: unknown, fallback = '操作失败') => failureOr(e, fallback);
