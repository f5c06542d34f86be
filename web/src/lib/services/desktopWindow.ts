// Quarrow's own borderless window: whether the page is in it, and the commands its strip and
// buttons send. Outside it (a browser, or no native window) every command changes nothing.

import { useEffect, useState } from 'react';
import { isOwnWindow, windowCommand } from '../bridge/shell';

export { isOwnWindow } from '../bridge/shell';

export type WindowCommand = 'minimize' | 'toggleMaximize' | 'close' | 'startDragging';

function ignore(): void {
  // A refused window command leaves the window as it was; nothing to tell the user.
}

/** Sends one command to the window; a refusal is dropped. */
export function sendWindowCommand(command: WindowCommand): void {
  windowCommand((w) => w[command]()).catch(ignore);
}

/** Whether the window is maximised, kept up to date as it is resized, and a toggle that rereads it. */
export function useWindowMaximized(): { maximized: boolean; toggleMaximize(): void } {
  const [maximized, setMaximized] = useState(false);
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
  const toggleMaximize = () => {
    windowCommand((w) => w.toggleMaximize()).then(
      () => windowCommand((w) => w.isMaximized()).then(setMaximized, ignore),
      ignore,
    );
  };
  return { maximized, toggleMaximize };
}
