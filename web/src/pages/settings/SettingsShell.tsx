import { Outlet, useSearchParams } from 'react-router-dom';

/** Frame of the settings shell: a routed child view, else the section named by "section". */
export function SettingsShell() {
  const [params] = useSearchParams();
  return (
    <div
      className="settings-shell flex h-full w-full flex-col"
      data-route-frame="settings"
      data-section={params.get('section') ?? ''}
    >
      <Outlet />
    </div>
  );
}
