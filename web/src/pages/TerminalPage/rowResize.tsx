import type { MouseEvent as ReactMouseEvent } from 'react';

/**
 * A drag on a panel's top edge: the height at the start plus the distance moved upwards, clamped,
 * with the row-resize cursor and no text selection until the button is released (or the window
 * loses focus).
 */
export function startRowResize(
  event: ReactMouseEvent,
  startHeight: number,
  [min, max]: [number, number],
  onHeight: (height: number) => void,
  onEnd?: () => void,
): void {
  if (event.button !== 0) return;
  const startY = event.clientY;
  document.body.style.cursor = 'row-resize';
  document.body.style.userSelect = 'none';
  const move = (e: MouseEvent) =>
    onHeight(Math.round(Math.min(max, Math.max(min, startHeight + (startY - e.clientY)))));
  const end = () => {
    document.body.style.cursor = '';
    document.body.style.userSelect = '';
    window.removeEventListener('mousemove', move);
    window.removeEventListener('mouseup', end);
    window.removeEventListener('blur', end);
    onEnd?.();
  };
  window.addEventListener('mousemove', move);
  window.addEventListener('mouseup', end);
  window.addEventListener('blur', end);
}

export function ResizeStrip({
  label,
  onMouseDown,
}: {
  label: string;
  onMouseDown(event: ReactMouseEvent): void;
}) {
  return (
    <div
      role="separator"
      aria-orientation="horizontal"
      aria-label={label}
      className="h-1 cursor-row-resize bg-slate-700"
      onMouseDown={onMouseDown}
    />
  );
}
