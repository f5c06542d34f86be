import { useEffect, useRef, type ReactNode, type RefObject } from 'react';

export const PREVIEW_INITIAL_HEIGHT = 320;
export const PREVIEW_MIN_HEIGHT = 180;
// The message list below keeps at least this much.
export const LIST_MIN_HEIGHT = 240;

/** The preview height a drag gives, or null when the column leaves no room to resize. */
export function draggedPreviewHeight(start: number, moved: number, containerHeight: number): number | null {
  const max = Math.max(PREVIEW_MIN_HEIGHT, containerHeight - LIST_MIN_HEIGHT);
  if (max <= PREVIEW_MIN_HEIGHT) return null;
  return Math.min(max, Math.max(PREVIEW_MIN_HEIGHT, start + moved));
}

/**
 * The file preview above the conversation at a height the user drags; the height outlives tab
 * changes, since the page holding it stays.
 */
export function PreviewSplit({
  container,
  height,
  onHeight,
  children,
}: {
  container: RefObject<HTMLElement | null>;
  height: number;
  onHeight(height: number): void;
  children: ReactNode;
}) {
  const endDrag = useRef<(() => void) | null>(null);
  useEffect(() => () => endDrag.current?.(), []);

  const start = (event: React.PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    endDrag.current?.();
    const fromY = event.clientY;
    const fromHeight = height;
    const move = (e: PointerEvent) => {
      const next = draggedPreviewHeight(fromHeight, e.clientY - fromY, container.current?.clientHeight ?? 0);
      if (next !== null) onHeight(next);
    };
    const stop = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', stop);
      window.removeEventListener('pointercancel', stop);
      delete document.body.dataset.panelResizing;
      endDrag.current = null;
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', stop);
    window.addEventListener('pointercancel', stop);
    document.body.dataset.panelResizing = 'true';
    endDrag.current = stop;
  };

  return (
    <>
      <div className="shrink-0 overflow-hidden" style={{ height }}>
        {children}
      </div>
      <div
        role="separator"
        aria-orientation="horizontal"
        aria-label="Resize file preview"
        aria-valuenow={height}
        aria-valuemin={PREVIEW_MIN_HEIGHT}
        className="h-1.5 shrink-0 cursor-row-resize border-y border-[var(--color-border)] bg-gray-50 hover:bg-blue-100"
        onPointerDown={start}
      />
    </>
  );
}
