import { Outlet, useLocation } from 'react-router-dom';
import { GitDrawer } from '../components/GitPanel/GitDrawer';
import { isOwnWindow } from '../lib/services/desktopWindow';
import { usePageStore } from '../lib/store/store';
import { Sidebar } from './Sidebar';
import { TitleStrip } from '../components/TitleStrip';

/** The frame of the main routes: title strip, sidebar beside the content, and the git drawer. */
export function MainLayout() {
  const { pathname } = useLocation();
  const gitWorkbenchOpen = usePageStore((s) => s.gitWorkbenchOpen);
  // The terminal page draws the window controls in its own project bar.
  const onTerminal = pathname.toLowerCase().startsWith('/terminal');
  // In Quarrow's own window the strip's controls get a band of their own above the content, so
  // they cover none of its buttons; a browser has no such controls and nothing moves.
  const controlsBand = !onTerminal && isOwnWindow();
  return (
    <div className="relative flex h-full w-full flex-col">
      <TitleStrip showControls={!onTerminal} />
      <div className="flex min-h-0 flex-1">
        <Sidebar />
        <main className={`min-w-0 flex-1 overflow-hidden ${controlsBand ? 'pt-9' : ''}`}>
          <div className="h-full overflow-auto">
            <Outlet />
          </div>
        </main>
      </div>
      {gitWorkbenchOpen && <GitDrawer />}
    </div>
  );
}
