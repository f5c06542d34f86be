import type { EditorView } from '@codemirror/view';
import { useState } from 'react';
import ReactMarkdown from 'react-markdown';
import remarkGfm from 'remark-gfm';
import type { PreviewDocument } from '../../lib/services/previewDocument';
import type { PreviewFile } from '../../lib/services/previewFile';
import { shellFileSource } from '../../lib/services/shellFiles';
import { CodeEditor } from './CodeEditor';
import { markdownHeadings, onLinkClick } from './ContentRenderer';
import { isMarkdownPath, mediaCandidates } from './filePaneLogic';

export interface PreviewBodyProps {
  doc: PreviewDocument;
  path: string;
  mode: 'code' | 'preview';
  onView(view: EditorView | null): void;
}

function mediaSource(file: PreviewFile | null, index: number): string | null {
  if (!file?.exists || (file.kind !== 'image' && file.kind !== 'pdf')) return null;
  if (file.assetPath) return mediaCandidates(file.assetPath, shellFileSource)[index] ?? null;
  if (file.base64Data && file.mediaType) return `data:${file.mediaType};base64,${file.base64Data}`;
  return null;
}

/** The open file as its kind shows: an image, a PDF, rendered Markdown or the code editor. */
export function PreviewBody({ doc, path, mode, onView }: PreviewBodyProps) {
  const { file, loading, loadError, editing, editable, shown, openedKey } = doc;
  // An image that fails to load tries the next address; another file starts from the first.
  const [failed, setFailed] = useState({ key: openedKey, count: 0 });
  if (failed.key !== openedKey) setFailed({ key: openedKey, count: 0 });
  const media = mediaSource(file, failed.key === openedKey ? failed.count : 0);

  if (loading) return <p className="p-3 text-sm text-gray-600">Loading file preview...</p>;
  if (loadError) return <p className="p-3 text-sm text-red-700">{loadError}</p>;
  if (!file) return null;
  if (!file.exists) return <p className="p-3 text-sm text-gray-600">File not found.</p>;
  if (file.kind === 'image')
    return media ? (
      <div className="flex h-full items-center justify-center bg-[conic-gradient(#eee_25%,#fff_0_50%,#eee_0_75%,#fff_0)] bg-[length:16px_16px]">
        <img
          src={media}
          alt={path}
          className="max-h-full max-w-full"
          onError={() => setFailed((f) => ({ ...f, count: f.count + 1 }))}
        />
      </div>
    ) : (
      <p className="p-3 text-sm text-gray-600">
        {file.truncated && !file.assetPath
          ? 'Remote image is too large to preview inline.'
          : 'Image preview is unavailable.'}
      </p>
    );
  if (file.kind === 'pdf')
    return media ? (
      <object data={media} type="application/pdf" className="h-full w-full" aria-label={path}>
        <p className="p-3 text-sm">PDF preview is unavailable in this runtime.</p>
      </object>
    ) : (
      <p className="p-3 text-sm text-gray-600">
        {file.truncated && !file.assetPath
          ? 'Remote PDF is too large to preview inline.'
          : 'PDF preview is unavailable.'}
      </p>
    );
  if (file.kind === 'binary-unsupported')
    return <p className="p-3 text-sm text-gray-600">This file type is not previewable in chat yet.</p>;
  if (!editing && mode === 'preview' && isMarkdownPath(path))
    return (
      <div className="prose prose-sm max-w-none overflow-auto p-3" data-markdown-preview="">
        <ReactMarkdown
          remarkPlugins={[remarkGfm]}
          components={{
            ...markdownHeadings,
            a: ({ href, children }) => (
              <a href={href} onClick={(e) => onLinkClick(e, href)}>
                {children}
              </a>
            ),
          }}
        >
          {shown}
        </ReactMarkdown>
      </div>
    );
  return (
    <CodeEditor
      value={shown}
      editable={editing && editable}
      label={`编辑器 ${path}`}
      onChange={doc.edit}
      onView={onView}
    />
  );
}
