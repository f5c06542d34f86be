import { useEffect, useRef, type RefObject } from 'react';

/** Closes on Escape and on a press outside the given elements; Escape hands focus back. */
export function useDismiss(
  open: boolean,
  onClose: () => void,
  inside: RefObject<HTMLElement | null>,
  alsoInside: RefObject<HTMLElement | null> | null,
  focusBack: RefObject<HTMLElement | null>,
) {
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  });
  useEffect(() => {
    if (!open) return;
    const onDown = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!inside.current?.contains(target) && !alsoInside?.current?.contains(target)) close.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      close.current();
      focusBack.current?.focus();
    };
    window.addEventListener('mousedown', onDown);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('mousedown', onDown);
      window.removeEventListener('keydown', onKey);
    };
  }, [open, inside, alsoInside, focusBack]);
}
