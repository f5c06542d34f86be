import type { MouseEvent } from 'react';

/**
 * The press of a double click on something that opens or toggles: it selects no word of the text
 * there, which the list drawn by the double click would carry along. Text fields keep theirs.
 */
export function keepTextOnDoubleClick(event: MouseEvent) {
  if (event.detail < 2) return;
  const target = event.target as Element | null;
  if (target?.closest?.('input, textarea, [contenteditable]:not([contenteditable="false"])')) return;
  event.preventDefault();
}
