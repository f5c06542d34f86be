import { WindowControls } from '../../App/WindowControls';
import { usePageStore } from '../../lib/store/store';

/** Frame of the terminal page; it names the active tab and workspace it will show. */
export function TerminalPage() {
  const tabId = usePageStore((s) => s.activeTerminalTabId);
  const workspaceId = usePageStore(
    (s) => s.terminalTabs.find((t) => t.id === s.activeTerminalTabId)?.workspaceId ?? null,
  );
  return (
    <section
      className="relative h-full w-full"
      data-route-frame="terminal"
      data-tab-id={tabId ?? ''}
      data-workspace-id={workspaceId ?? ''}
    >
      {/* The project bar's end: the title strip shows no window controls on this route. */}
      <div className="absolute top-[10px] right-2 z-30" data-project-bar="">
        <WindowControls />
      </div>
    </section>
  );
}
