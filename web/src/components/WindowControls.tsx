import { Copy, Minus, Square, X } from 'lucide-react';
import { isOwnWindow, sendWindowCommand, useWindowMaximized } from '../lib/services/desktopWindow';

const buttonClass =
  'flex h-6 w-6 items-center justify-center rounded text-[var(--color-secondary)] hover:bg-[var(--color-surface)]';

/**
 * Minimise, maximise or restore, and close: the borderless window's only buttons. A browser has
 * its own, so there they are absent and cover nothing.
 */
export function WindowControls() {
  return isOwnWindow() ? <OwnWindowControls /> : null;
}

function OwnWindowControls() {
  const { maximized, toggleMaximize } = useWindowMaximized();
  const stop = (event: React.MouseEvent) => event.stopPropagation();
  return (
    <div className="window-controls flex items-center gap-1" onMouseDown={stop} onDoubleClick={stop}>
      <button
        type="button"
        className={buttonClass}
        aria-label="最小化窗口"
        title="最小化"
        onClick={(e) => {
          e.stopPropagation();
          sendWindowCommand('minimize');
        }}
      >
        <Minus size={14} />
      </button>
      <button
        type="button"
        className={buttonClass}
        aria-label={maximized ? '还原窗口' : '最大化窗口'}
        title={maximized ? '还原' : '最大化'}
        onClick={(e) => {
          e.stopPropagation();
          toggleMaximize();
        }}
      >
        {maximized ? <Copy size={12} /> : <Square size={12} />}
      </button>
      <button
        type="button"
        className={buttonClass}
        aria-label="关闭窗口"
        title="关闭"
        onClick={(e) => {
          e.stopPropagation();
          sendWindowCommand('close');
        }}
      >
        <X size={14} />
      </button>
    </div>
  );
}
