import { useEffect, useState } from 'react';
import { Copy, Minus, Square, X } from 'lucide-react';
import { isOwnWindow, windowCommand } from '../lib/bridge/shell';

function ignore(): void {
  // Window commands fail outside the shell or without a native window; that changes nothing.
}

function useMaximized(): [boolean, () => void] {
  const [maximized, setMaximized] = useState(false);
  const refresh = () => {
    windowCommand((w) => w.isMaximized()).then(setMaximized, ignore);
  };
  useEffect(() => {
    if (!isOwnWindow()) return;
    let disposed = false;
    let unlisten: (() => void) | null = null;
    const read = () =>
      windowCommand((w) => w.isMaximized()).then((v) => !disposed && setMaximized(v), ignore);
    read();
    windowCommand((w) => w.onResized(read)).then((off) => {
      if (disposed) off();
      else unlisten = off;
    }, ignore);
    return () => {
      disposed = true;
      unlisten?.();
    };
  }, []);
  return [maximized, refresh];
}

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
  const [maximized, refresh] = useMaximized();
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
          windowCommand((w) => w.minimize()).catch(ignore);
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
          windowCommand((w) => w.toggleMaximize()).then(refresh, ignore);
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
          windowCommand((w) => w.close()).catch(ignore);
        }}
      >
        <X size={14} />
      </button>
    </div>
  );
}
