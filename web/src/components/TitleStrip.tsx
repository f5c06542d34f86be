import { isOwnWindow, sendWindowCommand } from '../lib/services/desktopWindow';
import { WindowControls } from './WindowControls';

/** The 12 px band that moves the borderless window and maximises it on a double click. */
export function DragBand() {
  const inShell = isOwnWindow();
  return (
    <div
      className="pointer-events-auto h-3 w-full"
      data-drag-region={inShell ? 'true' : undefined}
      onMouseDown={(event) => {
        if (event.button === 0 && inShell) sendWindowCommand('startDragging');
      }}
      onDoubleClick={() => {
        if (inShell) sendWindowCommand('toggleMaximize');
      }}
    />
  );
}

/** The 12 px band along the top edge that moves and maximises the borderless window. */
export function TitleStrip({ showControls }: { showControls: boolean }) {
  return (
    <div className="pointer-events-none absolute inset-x-0 top-0 z-30" data-title-strip="">
      <DragBand />
      {showControls && isOwnWindow() && (
        <div className="pointer-events-auto absolute top-[10px] right-2">
          <WindowControls />
        </div>
      )}
    </div>
  );
}
