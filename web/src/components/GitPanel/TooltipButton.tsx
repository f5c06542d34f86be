import { useCallback, useId, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { tooltipPlacement } from './diffParse';

export interface TooltipButtonProps {
  tooltip: string;
  ariaLabel?: string;
  disabled?: boolean;
  pressed?: boolean;
  type?: 'button' | 'submit';
  className?: string;
  onClick?: () => void;
  children: ReactNode;
}

/** A button with a floating tooltip drawn at the top of the page while hovered or focused. */
export function TooltipButton({
  tooltip,
  ariaLabel,
  disabled = false,
  pressed,
  type = 'button',
  className,
  onClick,
  children,
}: TooltipButtonProps) {
  const [shown, setShown] = useState(false);
  const [place, setPlace] = useState<{ left: number; top: number; arrowOffset: number } | null>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const tipRef = useRef<HTMLDivElement>(null);
  const id = useId();
  const visible = shown && !disabled;

  const measure = useCallback(() => {
    const button = buttonRef.current;
    const tip = tipRef.current;
    if (!button || !tip) return;
    const rect = button.getBoundingClientRect();
    setPlace(tooltipPlacement(rect, tip.offsetWidth, tip.offsetHeight, window.innerWidth));
  }, []);

  useLayoutEffect(() => {
    if (!visible) return;
    const frame = requestAnimationFrame(measure);
    window.addEventListener('resize', measure);
    window.addEventListener('scroll', measure, true);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('resize', measure);
      window.removeEventListener('scroll', measure, true);
    };
  }, [visible, measure]);

  return (
    <>
      <button
        ref={buttonRef}
        type={type}
        aria-label={ariaLabel ?? tooltip}
        aria-describedby={visible ? id : undefined}
        aria-pressed={pressed}
        disabled={disabled}
        className={className ?? 'rounded p-1 hover:bg-gray-100 disabled:opacity-40'}
        onClick={onClick}
        onMouseEnter={() => setShown(true)}
        onMouseLeave={() => setShown(false)}
        onFocus={() => setShown(true)}
        onBlur={() => setShown(false)}
      >
        {children}
      </button>
      {visible &&
        createPortal(
          <div
            ref={tipRef}
            id={id}
            role="tooltip"
            className="pointer-events-none fixed z-[100] rounded bg-gray-900 px-2 py-1 text-xs text-white"
            style={{ left: place?.left ?? -9999, top: place?.top ?? -9999 }}
          >
            {tooltip}
            <span
              aria-hidden="true"
              className="absolute top-full h-0 w-0 border-x-4 border-t-4 border-x-transparent border-t-gray-900"
              style={{ left: `calc(50% - 4px + ${place?.arrowOffset ?? 0}px)` }}
            />
          </div>,
          document.body,
        )}
    </>
  );
}
