import { useEffect, useRef, useState } from 'react';
import type { ChatImageArtifact } from '../../lib/bridge/types';
import type { BlockOf } from '../../lib/chat/blocks';
import { revealInFileManager } from '../../lib/services/fileManager';
import { shellAssetAddress } from '../../lib/services/shellFiles';
import { imageAddress } from './blockFormat';

// A generated image in a message, and the full-window viewer it opens.

export const assetAddress = shellAssetAddress;

export function ImageViewer({
  src,
  artifact,
  onClose,
}: {
  src: string;
  artifact: Partial<ChatImageArtifact>;
  onClose(): void;
}) {
  const closeButton = useRef<HTMLButtonElement>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const overflow = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    closeButton.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      document.body.style.overflow = overflow;
      if (previous?.isConnected) previous.focus();
    };
  }, [onClose]);
  const path = artifact.path ?? '';
  const local = path !== '' && !/^(?:data:|https?:\/\/)/i.test(path);
  return (
    <div
      className="fixed inset-0 z-50 flex flex-col items-center justify-center bg-black/85"
      role="dialog"
      aria-modal="true"
      aria-label={artifact.fileName ?? 'Image'}
      onMouseDown={(e) => e.target === e.currentTarget && onClose()}
    >
      <div className="mb-2 flex items-center gap-3 text-sm text-white">
        <span>{artifact.fileName}</span>
        <span className="text-gray-300">{artifact.mediaType}</span>
        {local && (
          <button
            type="button"
            aria-label="Show image in folder"
            title={busy ? 'Opening folder...' : 'Show image in folder'}
            className="rounded-full bg-white/20 px-2"
            onClick={() => {
              if (busy) return;
              setBusy(true);
              revealInFileManager(path)
                .catch(() => false)
                .finally(() => setBusy(false));
            }}
          >
            {busy ? '…' : '↗'}
          </button>
        )}
        <button
          ref={closeButton}
          type="button"
          aria-label="Close image preview"
          className="rounded-full bg-white/20 px-2"
          onClick={onClose}
        >
          ×
        </button>
      </div>
      <img
        src={src}
        alt={artifact.alt ?? artifact.fileName ?? ''}
        className="max-h-[94vh] max-w-[min(96vw,1600px)] object-contain"
      />
    </div>
  );
}

export function ImageFigure({ block }: { block: BlockOf<'image'> }) {
  const artifact: Partial<ChatImageArtifact> = block.artifact ?? {};
  const [failed, setFailed] = useState(false);
  const [open, setOpen] = useState(false);
  const src = imageAddress(artifact.source, artifact.path, assetAddress);
  return (
    <figure className="rounded-lg border border-gray-200 bg-white p-2">
      {src && !failed ? (
        <button
          type="button"
          title="Click to enlarge"
          aria-label={`Open image preview for ${artifact.fileName ?? ''}`}
          onClick={() => setOpen(true)}
        >
          <img
            src={src}
            alt={artifact.alt ?? ''}
            className="max-h-64 rounded"
            onError={() => setFailed(true)}
          />
        </button>
      ) : (
        <div className="text-sm text-gray-500">Unable to preview generated image.</div>
      )}
      <figcaption className="mt-1 text-xs text-gray-500">
        {artifact.fileName} {artifact.mediaType}
      </figcaption>
      {open && src && <ImageViewer src={src} artifact={artifact} onClose={() => setOpen(false)} />}
    </figure>
  );
}
