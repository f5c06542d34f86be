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
});

export async function readPreviewFile(workspace: PreviewWorkspace, path: string): Promise<PreviewFile> {
  return previewFile(await bridge.readWorkspacePreviewFile(workspace.rootPath, path, workspace.id));
}

export const writePreviewFile = (workspace: PreviewWorkspace, path: string, text: string): Promise<void> =>
  bridge.writeWorkspacePreviewFile(workspace.rootPath, path, text, workspace.id);

/** The text of a failure: an error's message, else a non-blank rejection text, else the fallback. */
export function paneError(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message.trim()) return error.message;
  if (typeof error === 'string' && error.trim()) return error;
  return fallback;
}
