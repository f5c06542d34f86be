import { useEffect, useRef, useState, type ClipboardEvent } from 'react';
import { NEW_CHAT, type ModelChatMessage, type ModelOption } from '../../lib/store/modelChat/modelChatData';
import {
  activeModelChat,
  activeModelChatAttachments,
  currentModelChatOption,
  modelChatOptions,
  shownModelChatPending,
} from '../../lib/store/modelChat/selectors';
import { pageStore, usePageStore } from '../../lib/store/store';
import { ModelChatComposer } from './ModelChatComposer';
import { ModelChatMessages } from './ModelChatMessages';
import { ModelChatSidebar } from './ModelChatSidebar';
import { ModelPicker, TypeLogo } from './ModelChatViews';

const actions = () => pageStore.store.getState();

export function ModelChatPage() {
  const settings = usePageStore((s) => s.modelChatSettings);
  const loadError = usePageStore((s) => s.modelChatLoadError);
  const store = usePageStore((s) => s.modelChatStore);
  const status = usePageStore((s) => s.modelChatStatus);
  const error = usePageStore((s) => s.modelChatError);
  const storageError = usePageStore((s) => s.modelChatStorageError);
  const loading = usePageStore((s) => s.modelChatLoading);
  const pending = usePageStore((s) => s.modelChatPending);
  const options = usePageStore(modelChatOptions);
  const active = usePageStore(activeModelChat);
  const currentOption = usePageStore(currentModelChatOption);
  const shownPending = usePageStore(shownModelChatPending);
  const attachments = usePageStore(activeModelChatAttachments);
  const [collapsed, setCollapsed] = useState(false);
  // Drafts live outside the rendered state, so typing re-renders only the composer.
  const [drafts] = useState(() => new Map<string, string>());
  const listEnd = useRef<HTMLDivElement>(null);

  useEffect(() => actions().openModelChat(), []);

  useEffect(() => {
    listEnd.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' });
  }, [store, loading, pending]);

  const send = (text: string, list: typeof attachments): boolean => {
    const sessionId = active?.id;
    if (!sessionId || !actions().sendModelChat(text, list)) return false;
    drafts.set(sessionId, '');
    return true;
  };
  const newChat = () => {
    actions().newModelChat();
    const created = activeModelChat(actions());
    if (created) drafts.set(created.id, '');
  };
  const deleteChat = (id: string) => {
    if (!settings || !store) return;
    drafts.delete(id);
    actions().deleteModelChat(id);
  };
  const paste = async (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const items = [...e.clipboardData.items].filter((i) => i.kind === 'file' && i.type.startsWith('image/'));
    if (items.length === 0 || !active) return;
    e.preventDefault();
    await actions().pasteModelChatImages(items);
  };

  if (loadError)
    return (
      <section
        className="flex h-full w-full items-center justify-center p-6 text-red-700"
        data-route-frame="model-chat"
      >
        {loadError}
      </section>
    );
  if (!settings || !store || !active)
    return (
      <section
        className="flex h-full w-full items-center justify-center text-gray-600"
        data-route-frame="model-chat"
      >
        正在加载模型对话...
      </section>
    );

  const last = active.messages.at(-1);
  const canRegenerate = (m: ModelChatMessage) => m === last && m.role === 'assistant' && !loading && !pending;
  const currentType = currentOption?.selection.serviceType ?? null;

  return (
    <section className="flex h-full w-full bg-gray-50" data-route-frame="model-chat">
      <ModelChatSidebar
        sessions={store.sessions}
        activeId={active.id}
        options={options}
        currentType={currentType}
        collapsed={collapsed}
        onCollapse={setCollapsed}
        onNew={newChat}
        onSelect={(id) => actions().showModelChat(id)}
        onDelete={deleteChat}
      />
      <main className="flex min-w-0 flex-1 flex-col">
        <header className="flex items-center gap-2 border-b bg-white p-2">
          <input
            aria-label="对话标题"
            className="flex-1 rounded px-1 text-base font-medium"
            placeholder={NEW_CHAT}
            value={active.title}
            onChange={(e) => actions().renameModelChat(active.id, e.target.value)}
            onBlur={(e) => actions().settleModelChatTitle(active.id, e.target.value)}
          />
          {currentOption && (
            <span className="inline-flex items-center gap-1 rounded-full border px-2 text-xs">
              <TypeLogo type={currentOption.selection.serviceType} />
              {currentOption.modelLabel}
            </span>
          )}
        </header>
        <ModelChatMessages
          active={active}
          options={options}
          pending={shownPending?.message ?? null}
          actions={{
            copy: (m) => actions().copyModelChatMessage(m),
            remove: (m) => actions().removeModelChatMessage(active.id, m),
          }}
          canRegenerate={canRegenerate}
          onRegenerate={(r) => actions().regenerateModelChatReply(active.id, r)}
          endRef={listEnd}
        />
        <p className="min-h-5 px-4 text-xs text-gray-700" role="status">
          {error ? <span className="text-red-700">{error}</span> : (storageError ?? status)}
        </p>
        <ModelChatComposer
          key={active.id}
          session={active}
          drafts={drafts}
          attachments={attachments}
          loading={loading}
          canSend={!!currentOption}
          onSend={send}
          onStop={() => actions().stopModelChat()}
          onPaste={paste}
          onPick={() => actions().pickModelChatImages()}
          onRemoveAttachment={(id) => actions().removeModelChatAttachment(active.id, id)}
          picker={
            <ModelPicker
              key={currentOption?.key ?? 'none'}
              options={options}
              current={currentOption}
              onType={(type) => actions().switchModelChatType(type)}
              onModel={(o: ModelOption) => actions().selectModelChatModel(o.selection)}
            />
          }
        />
      </main>
    </section>
  );
}
