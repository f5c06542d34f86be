import { useCallback, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { readClamped } from './terminalPrefs';
import { write } from '../../lib/localPrefs';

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

// What a bottom panel leaves above it: the prompt bar whole and this much of the conversation.
const CONVERSATION_ROOM = 96;

/**
 * The largest height the bottom panel `panel` may take in its page now: the page's height less
 * what sits above the panel's row, the prompt bar and a little of the conversation. Null before
 * the panel is laid out.
 */
function roomFor(panel: HTMLElement): number | null {
  const page = panel.parentElement;
  const row = panel.previousElementSibling;
  if (!page || !row) return null;
  const prompt = row.querySelector<HTMLElement>('[data-chat-prompt-surface]');
  const above = row.getBoundingClientRect().top - page.getBoundingClientRect().top;
  return Math.floor(page.clientHeight - above - (prompt?.offsetHeight ?? 0) - CONVERSATION_ROOM);
}

/**
 * A bottom panel's height: stored under `key` within [min, max], and never more than leaves the
 * prompt bar its room, whatever the window's height (a stored height included). Gives the height
 * to draw, the drag that changes it, and the ref the panel's element takes.
 */
export function useBottomPanelHeight(key: string, fallback: number, [min, max]: [number, number]) {
  const [stored, setStored] = useState(() => readClamped(key, fallback, min, max));
  const [room, setRoom] = useState<number | null>(null);
  const observed = useRef<ResizeObserver | null>(null);
  const measure = useRef<() => void>(() => {});
  const ref = useCallback((panel: HTMLElement | null) => {
    observed.current?.disconnect();
    observed.current = null;
    if (!panel?.parentElement) return;
    measure.current = () => setRoom(roomFor(panel));
    const observer = new ResizeObserver(() => measure.current());
    observer.observe(panel.parentElement);
    const prompt = panel.previousElementSibling?.querySelector('[data-chat-prompt-surface]');
    if (prompt) observer.observe(prompt);
    observed.current = observer;
    measure.current();
  }, []);
  useLayoutEffect(() => () => observed.current?.disconnect(), []);
  const limit = room === null ? max : Math.max(0, Math.min(max, room));
  const height = Math.min(stored, limit);
  const startDrag = (event: ReactMouseEvent, onEnd?: () => void) =>
    startRowResize(
      event,
      height,
      [Math.min(min, limit), limit],
      (next) => {
        setStored(next);
        write(key, String(next));
      },
      onEnd,
    );
  return { height, startDrag, ref };
}
