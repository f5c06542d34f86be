import { usePageStore } from '../../lib/store/store';

/** Frame of the terminal page; it names the active tab and workspace it will show. */
export function TerminalPage() {
  const tabId = usePageStore((s) => s.activeTerminalTabId);
  const workspaceId = usePageStore(
    (s) => s.terminalTabs.find((t) => t.id === s.activeTerminalTabId)?.workspaceId ?? null,
  );
  return (
    <section
      className="h-full w-full"
      data-route-frame="terminal"
      data-tab-id={tabId ?? ''}
      data-workspace-id={workspaceId ?? ''}
    />
  );
}
