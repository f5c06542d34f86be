import { bridge } from '../bridge';
import type { WorkspacePreviewFileResult } from '../bridge/contract.gen';

/** A workspace file as the chat's file preview shows it, every field filled. */
export type PreviewFile = WorkspacePreviewFileResult;

/** The workspace a preview reads from: its id and root. */
export interface PreviewWorkspace {
  id: string;
  rootPath: string;
}

const previewFile = (v: Partial<WorkspacePreviewFileResult>): PreviewFile => ({
  exists: v.exists === true,
  kind: String(v.kind ?? 'text'),
  content: String(v.content ?? ''),
  truncated: v.truncated === true,
  assetPath: typeof v.assetPath === 'string' ? v.assetPath : null,
  mediaType: typeof v.mediaType === 'string' ? v.mediaType : null,
  base64Data: typeof v.base64Data === 'string' ? v.base64Data : null,
  version: typeof v.version === 'string' ? v.version : null,
  readOnlyReason: typeof v.readOnlyReason === 'string' ? v.readOnlyReason : null,
});

export async function readPreviewFile(workspace: PreviewWorkspace, path: string): Promise<PreviewFile> {
  return previewFile(await bridge.readWorkspacePreviewFile(workspace.rootPath, path, workspace.id));
}

/**
 * Saves `text` over the version of the file the page read (`base`; null where no file was there):
 * the native side refuses when the file changed since. Answers the saved file's version.
 */
export async function writePreviewFile(
  workspace: PreviewWorkspace,
  path: string,
  text: string,
  base: string | null,
): Promise<string> {
  const saved = await bridge.writeWorkspacePreviewFile(workspace.rootPath, path, text, base, workspace.id);
  return saved.version;
}

/** The name beside `path` that keeps the page's copy when both are kept: "a (我的修改 2).txt". */
export function keptCopyName(path: string, n: number): string {
  const slash = path.lastIndexOf('/');
  const folder = path.slice(0, slash + 1);
  const name = path.slice(slash + 1);
  const dot = name.lastIndexOf('.');
  const [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
  return `${folder}${stem} (我的修改${n > 1 ? ` ${n}` : ''})${ext}`;
}

/**
 * Writes `text` as a new file beside `path`, under the first kept-copy name that is free. Answers
 * the name it used.
 */
export async function keepCopyBeside(
  workspace: PreviewWorkspace,
  path: string,
  text: string,
): Promise<string> {
  for (let n = 1; n <= 50; n++) {
    const name = keptCopyName(path, n);
    if ((await readPreviewFile(workspace, name)).exists) continue;
    try {
      await writePreviewFile(workspace, name, text, null);
      return name;
    } catch (e) {
      // Taken meanwhile: the next name; anything else is the answer.
      if (!(await readPreviewFile(workspace, name)).exists) throw e;
    }
  }
  throw new Error('找不到可用的文件名来另存你的修改。');
}

/** The text of a failure: an error's message, else a non-blank rejection text, else the fallback. */
export function paneError(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message.trim()) return error.message;
  if (typeof error === 'string' && error.trim()) return error;
  return fallback;
}
