import { bridge } from '../bridge';
import { failureOr } from '../requests/failure';

export interface ExternalFile {
  exists: boolean;
  content: string;
  truncated: boolean;
}

/** A file outside the workspaces, by absolute path; a missing one reads as empty. */
export async function readExternal(path: string): Promise<ExternalFile> {
  const got: Partial<ExternalFile> | null = await bridge.readExternalAbsoluteFile(path);
  return {
    exists: got?.exists === true,
    content: String(got?.content ?? ''),
    truncated: got?.truncated === true,
  };
}

/** What a failed call says, or `fallback` where it says nothing. */
export const errorText = (e: unknown, fallback = '操作失败') => failureOr(e, fallback);
