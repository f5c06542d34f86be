import { useCallback, useEffect, useMemo, useRef, useState, type ClipboardEvent } from 'react';
import type { AppSettings, ApiChatStreamEvent } from '../../lib/bridge/types';
import { buildAttachment } from '../../lib/chat/attachments';
import { SERVICE_TYPE_INFO, newId, normalizeProviderSettings, type ServiceType } from '../../lib/providers';
import { onModelChatStream, pickChatAttachments, readModelChatSettings } from '../../lib/services/modelChat';
import {
  NEW_CHAT,
  STORE_KEY,
  applyMessageRule,
  buildOptions,
  deriveTitle,
  failureText,
  mergeStreamEvent,
  newSession,
  normalizeAttachments,
  optionKey,
  readStore,
  resolveSelection,
  serializeStore,
  type ApiChatAttachment,
  type ApiChatGenerationMeta,
  type ApiChatSelection,
  type ModelChatMessage,
  type ModelChatSession,
  type ModelChatStore,
  type ModelOption,
} from './modelChatData';
import { ModelChatComposer } from './ModelChatComposer';
import { ModelChatMessages } from './ModelChatMessages';
import { ModelChatSidebar } from './ModelChatSidebar';
import { ModelPicker, TypeLogo } from './ModelChatViews';
import { readPastedImages } from './pastedImages';
import { nowIso, pendingMessage, useModelChatReplies } from './useModelChatReplies';

export function ModelChatPage() {
  const [settings, setSettings] = useState<AppSettings | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [store, setStore] = useState<ModelChatStore | null>(null);
  const [status, setStatusText] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [storageError, setStorageError] = useState<string | null>(null);
  const [collapsed, setCollapsed] = useState(false);
  const [draftAttachments, setDraftAttachments] = useState<Record<string, ApiChatAttachment[]>>({});
  // Drafts live outside the rendered state, so typing re-renders only the composer.
  const [drafts] = useState(() => new Map<string, string>());
  const listEnd = useRef<HTMLDivElement>(null);
  const statusTimer = useRef<number | undefined>(undefined);

  const setStatus = useCallback((text: string | null) => {
    window.clearTimeout(statusTimer.current);
    setStatusText(text);
    if (text) statusTimer.current = window.setTimeout(() => setStatusText(null), 3000);
  }, []);
  const clearNotices = useCallback(() => {
    setStatus(null);
    setError(null);
  }, [setStatus]);

  const options = useMemo(() => (settings ? buildOptions(settings) : []), [settings]);

  const updateSession = useCallback((id: string, change: (s: ModelChatSession) => ModelChatSession) => {
    setStore((s) => (s ? { ...s, sessions: s.sessions.map((x) => (x.id === id ? change(x) : x)) } : s));
  }, []);
  const appendMessage = useCallback(
    (id: string, message: ModelChatMessage) =>
      updateSession(id, (s) => ({ ...s, messages: [...s.messages, message], updatedAt: nowIso() })),
    [updateSession],
  );
  const { pending, setPending, loading, loadingRef, runRequest } = useModelChatReplies({
    settings,
    updateSession,
    appendMessage,
    clearNotices,
    setStatus,
    setError,
  });

  useEffect(() => {
    let alive = true;
    readModelChatSettings()
      .then((raw) => {
        if (!alive) return;
        const normalized = normalizeProviderSettings(raw);
        let stored: string | null;
        try {
          stored = window.localStorage.getItem(STORE_KEY);
        } catch {
          stored = null;
        }
        setSettings(normalized);
        setStore(readStore(stored, normalized, buildOptions(normalized)));
      })
      .catch((e: unknown) => alive && setLoadError(failureText(e, '加载模型对话配置失败。')));
    // A refused subscription (no desktop shell) leaves replies unstreamed; the settings load
    // above already says why, so the refusal is only kept from going unhandled.
    const unsubscribe = Promise.resolve(
      onModelChatStream((event: ApiChatStreamEvent) => {
        setPending((current) =>
          current && current.streamId === event.streamId
            ? { ...current, message: mergeStreamEvent(current.message, event) }
            : current,
        );
      }),
    ).catch((e: unknown) => {
      if (alive) setLoadError((shown) => shown ?? failureText(e, '加载模型对话配置失败。'));
      return undefined;
    });
    return () => {
      alive = false;
      void unsubscribe.then((off) => (typeof off === 'function' ? off() : undefined));
      window.clearTimeout(statusTimer.current);
    };
  }, [setPending]);

  // Written whole after every change of the list or the active id; a refused write is shown and
  // the conversations in memory stay usable.
  useEffect(() => {
    if (!settings || !store || store.sessions.length === 0) return;
    try {
      window.localStorage.setItem(STORE_KEY, serializeStore(store));
      // eslint-disable-next-line react-hooks/set-state-in-effect -- the answer of local storage, an outside system
      setStorageError(null);
    } catch (e) {
      setStorageError(`对话未能保存到本地：${failureText(e, '本地存储不可用。')}`);
    }
  }, [settings, store]);

  const active = store?.sessions.find((s) => s.id === store.activeSessionId) ?? null;
  const currentSelection =
    active && settings ? resolveSelection(active.defaultSelection, settings, options) : null;
  const currentOption = currentSelection
    ? (options.find((o) => o.key === optionKey(currentSelection)) ?? null)
    : null;

  useEffect(() => {
    listEnd.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' });
  }, [store, loading, pending]);

  const send = useCallback(
    (text: string, attachments: ApiChatAttachment[]): boolean => {
      if (!settings || !active || !currentSelection || !currentOption || loadingRef.current) return false;
      const draft = text.trim();
      if (!draft && attachments.length === 0) return false;
      const origin: ApiChatGenerationMeta = {
        ...currentSelection,
        providerName: currentOption.providerName,
        modelLabel: currentOption.modelLabel,
        requestedAt: nowIso(),
        completedAt: null,
      };
      const question = applyMessageRule({
        ...pendingMessage(origin),
        id: newId('api-user'),
        role: 'user',
        content: draft,
        rawContent: null,
        blocks: null,
        attachments: normalizeAttachments(attachments),
      });
      const messages = [...active.messages, question];
      const title =
        active.messages.length === 0 && active.title === NEW_CHAT ? deriveTitle(messages) : active.title;
      drafts.set(active.id, '');
      setDraftAttachments((d) => ({ ...d, [active.id]: [] }));
      void runRequest(active, currentSelection, messages, origin, title, null);
      return true;
    },
    [settings, active, currentSelection, currentOption, drafts, runRequest, loadingRef],
  );

  const regenerate = useCallback(
    (session: ModelChatSession, reply: ModelChatMessage) => {
      if (loadingRef.current || pending) return;
      const meta = reply.generationMeta;
      const selection: ApiChatSelection | null = meta
        ? { serviceType: meta.serviceType, providerId: meta.providerId, modelId: meta.modelId }
        : session.defaultSelection;
      if (!selection) {
        setError('无法确定这条消息原本使用的模型。');
        return;
      }
      const option = options.find((o) => o.key === optionKey(selection));
      const origin: ApiChatGenerationMeta = {
        ...selection,
        providerName:
          option?.providerName ?? meta?.providerName ?? SERVICE_TYPE_INFO[selection.serviceType].shortLabel,
        modelLabel: option?.modelLabel ?? meta?.modelLabel ?? selection.modelId,
        requestedAt: nowIso(),
        completedAt: null,
      };
      const messages = session.messages.filter((m) => m.id !== reply.id);
      void runRequest(session, selection, messages, origin, session.title, '已重新生成回复。');
    },
    [options, pending, runRequest, loadingRef],
  );

  const selectSelection = (selection: ApiChatSelection) => {
    if (!active) return;
    updateSession(active.id, (s) => ({ ...s, defaultSelection: selection, updatedAt: nowIso() }));
    clearNotices();
  };
  const switchType = (type: ServiceType) => {
    if (currentOption && currentOption.selection.serviceType === type)
      return selectSelection(currentOption.selection);
    const first = options.find((o) => o.selection.serviceType === type);
    if (first) selectSelection(first.selection);
  };

  const newChat = () => {
    if (!store || !settings) return;
    const session = newSession(
      resolveSelection(active?.defaultSelection ?? currentSelection, settings, options),
    );
    drafts.set(session.id, '');
    setStore({ activeSessionId: session.id, sessions: [session, ...store.sessions] });
    clearNotices();
  };
  const deleteChat = (id: string) => {
    if (!store || !settings) return;
    drafts.delete(id);
    setDraftAttachments(({ [id]: _removed, ...rest }) => rest);
    setPending((p) => (p?.sessionId === id ? null : p));
    const sessions = store.sessions.filter((s) => s.id !== id);
    if (sessions.length === 0) {
      const fresh = newSession(resolveSelection(null, settings, options));
      setStore({ activeSessionId: fresh.id, sessions: [fresh] });
    } else {
      const activeId = sessions.some((s) => s.id === store.activeSessionId)
        ? store.activeSessionId
        : sessions[0].id;
      setStore({ activeSessionId: activeId, sessions });
    }
  };

  const actions = (session: ModelChatSession) => ({
    copy: (m: ModelChatMessage) => {
      navigator.clipboard
        .writeText(applyMessageRule(m).content)
        .then(() => setStatus('消息已复制。'))
        .catch((e: unknown) => setError(failureText(e, '复制消息失败。')));
    },
    remove: (m: ModelChatMessage) => {
      updateSession(session.id, (s) => ({
        ...s,
        messages: s.messages.filter((x) => x.id !== m.id),
        updatedAt: nowIso(),
      }));
      setStatus('消息已删除。');
    },
  });

  const addAttachments = (sessionId: string, list: ApiChatAttachment[]) =>
    setDraftAttachments((d) => {
      const current = d[sessionId] ?? [];
      const fresh = list.filter(
        (a, i) =>
          !current.some((c) => c.source === a.source) && list.findIndex((b) => b.source === a.source) === i,
      );
      return { ...d, [sessionId]: [...current, ...fresh] };
    });

  const pickImages = async () => {
    if (!active || loadingRef.current) return;
    clearNotices();
    try {
      const picked = await pickChatAttachments();
      const built = picked.map((p) => buildAttachment(p)).filter((a) => a !== null);
      if (built.length === 0) return;
      const images = normalizeAttachments(built.filter((a) => a.kind === 'image')) ?? [];
      if (images.length === 0) return setError('Model Chat 当前先只支持图片附件。');
      if (images.length < built.length) setStatus('已忽略非图片附件，仅保留图片。');
      addAttachments(active.id, images);
    } catch (e) {
      setError(failureText(e, '选择附件失败。'));
    }
  };

  const paste = async (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const items = [...e.clipboardData.items].filter((i) => i.kind === 'file' && i.type.startsWith('image/'));
    if (items.length === 0 || !active) return;
    e.preventDefault();
    if (loadingRef.current) return;
    clearNotices();
    try {
      const list = await readPastedImages(items);
      if (list.length === 0) return setError('剪贴板里没有可用的图片。');
      addAttachments(active.id, list);
      setStatus(list.length > 1 ? `已粘贴 ${list.length} 张图片。` : '已粘贴图片。');
    } catch (err) {
      setError(failureText(err, '粘贴图片失败。'));
    }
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
  const shownPending = pending?.sessionId === active.id ? pending : null;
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
        onSelect={(id) => setStore((st) => (st ? { ...st, activeSessionId: id } : st))}
        onDelete={deleteChat}
      />
      <main className="flex min-w-0 flex-1 flex-col">
        <header className="flex items-center gap-2 border-b bg-white p-2">
          <input
            aria-label="对话标题"
            className="flex-1 rounded px-1 text-base font-medium"
            placeholder={NEW_CHAT}
            value={active.title}
            onChange={(e) =>
              updateSession(active.id, (s) => ({ ...s, title: e.target.value, updatedAt: nowIso() }))
            }
            onBlur={(e) =>
              !e.target.value.trim() && updateSession(active.id, (s) => ({ ...s, title: NEW_CHAT }))
            }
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
          actions={actions(active)}
          canRegenerate={canRegenerate}
          onRegenerate={(r) => regenerate(active, r)}
          endRef={listEnd}
        />
        <p className="min-h-5 px-4 text-xs text-gray-700" role="status">
          {error ? <span className="text-red-700">{error}</span> : (storageError ?? status)}
        </p>
        <ModelChatComposer
          key={active.id}
          session={active}
          drafts={drafts}
          attachments={draftAttachments[active.id] ?? []}
          loading={loading}
          canSend={!!currentOption}
          onSend={send}
          onPaste={paste}
          onPick={pickImages}
          onRemoveAttachment={(id) =>
            setDraftAttachments((d) => ({
              ...d,
              [active.id]: (d[active.id] ?? []).filter((a) => a.id !== id),
            }))
          }
          picker={
            <ModelPicker
              key={currentOption?.key ?? 'none'}
              options={options}
              current={currentOption}
              onType={switchType}
              onModel={(o: ModelOption) => selectSelection(o.selection)}
            />
          }
        />
      </main>
    </section>
  );
}
