import { Outlet, useSearchParams } from 'react-router-dom';
import { DragBand } from '../../App/TitleStrip';
import { WindowControls } from '../../App/WindowControls';

/** Frame of the settings shell: a routed child view, else the section named by "section". */
export function SettingsShell() {
  const [params] = useSearchParams();
  return (
    <div
      className="settings-shell relative flex h-full w-full flex-col"
      data-route-frame="settings"
      data-section={params.get('section') ?? ''}
    >
      {/* The settings header: it moves the window and holds the window controls. */}
      <header className="relative h-10 shrink-0" data-settings-header="">
        <DragBand />
        <div className="absolute top-[10px] right-2">
          <WindowControls />
        </div>
      </header>
      <Outlet />
    </div>
  );
}
