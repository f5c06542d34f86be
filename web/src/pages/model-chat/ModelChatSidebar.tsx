import {
  sessionSubtitle,
  type ModelChatSession,
  type ModelOption,
} from '../../lib/store/modelChat/modelChatData';
import { TypeLogo, activateOnKey, timeLabel } from './ModelChatViews';
import type { ServiceType } from '../../lib/providers';

/** The conversations, newest first, folded to two buttons when collapsed. */
export function ModelChatSidebar({
  sessions,
  activeId,
  options,
  currentType,
  collapsed,
  onCollapse,
  onNew,
  onSelect,
  onDelete,
}: {
  sessions: ModelChatSession[];
  activeId: string;
  options: ModelOption[];
  currentType: ServiceType | null;
  collapsed: boolean;
  onCollapse(collapsed: boolean): void;
  onNew(): void;
  onSelect(id: string): void;
  onDelete(id: string): void;
}) {
  return (
    <aside
      className={`${collapsed ? 'w-[84px]' : 'w-[296px]'} flex shrink-0 flex-col border-r bg-white`}
      aria-label="对话列表"
    >
      {collapsed ? (
        <div className="flex flex-col items-center gap-2 p-2">
          <button type="button" aria-label="展开侧边栏" title="展开侧边栏" onClick={() => onCollapse(false)}>
            <TypeLogo type={currentType} />
          </button>
          <button type="button" aria-label="新聊天" title="新聊天" onClick={onNew}>
            +
          </button>
        </div>
      ) : (
        <>
          <div className="flex items-center justify-between p-2">
            <TypeLogo type={currentType} />
            <button type="button" className="text-sm" onClick={() => onCollapse(true)}>
              收起侧边栏
            </button>
          </div>
          <button
            type="button"
            className="mx-2 rounded bg-gray-900 px-2 py-1 text-sm text-white"
            onClick={onNew}
          >
            新聊天
          </button>
          <div className="px-2 pt-3 text-xs text-gray-600">
            Sessions <span>{sessions.length}</span>
          </div>
          <ul className="flex-1 overflow-y-auto p-1">
            {sessions.map((s) => {
              const lastType =
                s.messages.at(-1)?.generationMeta?.serviceType ?? s.defaultSelection?.serviceType ?? null;
              const select = () => onSelect(s.id);
              return (
                <li key={s.id} className="flex items-start gap-1">
                  <div
                    role="button"
                    tabIndex={0}
                    aria-current={s.id === activeId ? 'true' : undefined}
                    data-session-id={s.id}
                    className={`flex-1 rounded p-2 text-left ${s.id === activeId ? 'bg-gray-100' : ''}`}
                    onClick={select}
                    onKeyDown={activateOnKey(select)}
                  >
                    <div className="truncate text-sm font-medium">{s.title}</div>
                    <div className="truncate text-xs text-gray-600">{sessionSubtitle(s, options)}</div>
                    <div className="flex items-center gap-1 text-xs text-gray-600">
                      <TypeLogo type={lastType} /> {timeLabel(s.updatedAt)}
                    </div>
                  </div>
                  <button
                    type="button"
                    className="p-1 text-xs text-gray-600"
                    aria-label="删除对话"
                    title="删除对话"
                    onClick={() => onDelete(s.id)}
                  >
                    ×
                  </button>
                </li>
              );
            })}
          </ul>
        </>
      )}
    </aside>
  );
}
