import { WindowControls } from '../../App/WindowControls';
import { ChatConversation } from '../../components/chat/ChatConversation';
import { usePageStore } from '../../lib/store/store';

/** Frame of the terminal page; it names the active tab and workspace it will show. */
export function TerminalPage() {
  const tabId = usePageStore((s) => s.activeTerminalTabId);
  const workspaceId = usePageStore(
    (s) => s.terminalTabs.find((t) => t.id === s.activeTerminalTabId)?.workspaceId ?? null,
  );
  return (
    <section
      className="relative flex h-full w-full flex-col pt-12"
      data-route-frame="terminal"
      data-tab-id={tabId ?? ''}
      data-workspace-id={workspaceId ?? ''}
    >
      {/* The project bar's end: the title strip shows no window controls on this route. */}
      <div className="absolute top-[10px] right-2 z-30" data-project-bar="">
        <WindowControls />
      </div>
      <div className="min-h-0 flex-1">
        <ChatConversation />
      </div>
    </section>
  );
}
