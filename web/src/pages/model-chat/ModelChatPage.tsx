import { useCallback, useEffect, useMemo, useRef, useState, type ClipboardEvent } from 'react';
import { Link } from 'react-router-dom';
import { bridge } from '../../lib/bridge';
import type { AppSettings, ApiChatStreamEvent, ChatImageArtifact } from '../../lib/bridge/types';
import { buildAttachment } from '../../lib/chat/attachments';
import { SERVICE_TYPE_INFO, newId, normalizeProviderSettings, type ServiceType } from '../../lib/providers';
import { historyKey, type HistoryState } from './composerHistory';
import {
  NEW_CHAT,
  STORE_KEY,
  applyMessageRule,
  buildOptions,
  deriveTitle,
  failureText,
  findInlineImages,
  mergeStreamEvent,
  newSession,
  normalizeAttachments,
  normalizeMessage,
  optionKey,
  readStore,
  removeInlineImages,
  requestWindow,
  resolveSelection,
  serializeStore,
  sessionSubtitle,
  suggestedImageName,
  type ApiChatAttachment,
  type ApiChatGenerationMeta,
  type ApiChatSelection,
  type ModelChatMessage,
  type ModelChatSession,
  type ModelChatStore,
  type ModelOption,
} from './modelChatData';
import {
  AttachmentThumb,
  ModelPicker,
  QuestionView,
  ReplyView,
  TypeLogo,
  activateOnKey,
  timeLabel,
} from './ModelChatViews';

interface PendingReply {
  sessionId: string;
  streamId: string;
  origin: ApiChatGenerationMeta;
  message: ModelChatMessage;
}

const nowIso = () => new Date().toISOString();
const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

function pendingMessage(origin: ApiChatGenerationMeta): ModelChatMessage {
  return {
    id: newId('api-msg'),
    role: 'assistant',
    content: '',
    timestamp: nowIso(),
    error: false,
    attachments: null,
    generationMeta: origin,
    rawContent: '',
    contentFormat: null,
    blocks: [],
    durationMs: null,
    promptTokens: null,
    completionTokens: null,
    totalTokens: null,
  };
}

const PASTE_EXTENSIONS: Record<string, string> = {
  jpeg: 'jpg',
  png: 'png',
  gif: 'gif',
  webp: 'webp',
  'svg+xml': 'svg',
  bmp: 'bmp',
  tiff: 'tiff',
  'x-icon': 'ico',
  avif: 'avif',
};

function pastedName(mediaType: string): string {
  const d = new Date();
  const p = (n: number) => String(n).padStart(2, '0');
  const ext = PASTE_EXTENSIONS[mediaType.replace(/^image\//, '')] ?? 'png';
  return `pasted-image-${d.getFullYear()}${p(d.getMonth() + 1)}${p(d.getDate())}-${p(d.getHours())}${p(d.getMinutes())}${p(d.getSeconds())}.${ext}`;
}

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('读取剪贴板图片失败。'));
    reader.readAsDataURL(file);
  });
}

export function ModelChatPage() {
  const [settings, setSettings] = useState<AppSettings | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [store, setStore] = useState<ModelChatStore | null>(null);
  const [pending, setPending] = useState<PendingReply | null>(null);
  const [loading, setLoading] = useState(false);
  const [status, setStatusText] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [storageError, setStorageError] = useState<string | null>(null);
  const [collapsed, setCollapsed] = useState(false);
  const [draftAttachments, setDraftAttachments] = useState<Record<string, ApiChatAttachment[]>>({});
  // Drafts live outside the rendered state, so typing re-renders only the composer.
  const [drafts] = useState(() => new Map<string, string>());
  const loadingRef = useRef(false);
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

  useEffect(() => {
    let alive = true;
    bridge
      .getSettings()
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
      bridge.onApiChatStream((event: ApiChatStreamEvent) => {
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
  }, []);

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

  const updateSession = useCallback((id: string, change: (s: ModelChatSession) => ModelChatSession) => {
    setStore((s) => (s ? { ...s, sessions: s.sessions.map((x) => (x.id === id ? change(x) : x)) } : s));
  }, []);
  const appendMessage = useCallback(
    (id: string, message: ModelChatMessage) =>
      updateSession(id, (s) => ({ ...s, messages: [...s.messages, message], updatedAt: nowIso() })),
    [updateSession],
  );

  const saveImages = useCallback(async (message: ModelChatMessage): Promise<ModelChatMessage> => {
    const images = findInlineImages(message.rawContent ?? message.content);
    if (images.length === 0) return message;
    const saved: ChatImageArtifact[] = [];
    for (const [i, image] of images.entries()) {
      saved.push(
        await bridge.saveGeneratedImageArtifact({
          terminalTabId: 'model-chat',
          messageId: message.id,
          mediaType: image.mediaType,
          base64Data: image.base64Data,
          suggestedName: suggestedImageName(image.alt, image.mediaType, i + 1),
          alt: image.alt,
          index: i + 1,
        }),
      );
    }
    const cleaned = removeInlineImages(message.rawContent ?? message.content);
    const text = applyMessageRule({
      ...message,
      content: cleaned,
      rawContent: cleaned,
      contentFormat: null,
      blocks: null,
    });
    return {
      ...message,
      content: text.content,
      rawContent: text.rawContent,
      contentFormat: text.contentFormat,
      blocks: [...(text.blocks ?? []), ...saved.map((artifact) => ({ kind: 'image' as const, artifact }))],
    };
  }, []);

  const runRequest = useCallback(
    async (
      session: ModelChatSession,
      selection: ApiChatSelection,
      messages: ModelChatMessage[],
      origin: ApiChatGenerationMeta,
      title: string,
      successStatus: string | null,
    ) => {
      if (loadingRef.current || !settings) return;
      loadingRef.current = true;
      const streamId = newId('api-stream');
      updateSession(session.id, (s) => ({
        ...s,
        title,
        defaultSelection: selection,
        messages,
        updatedAt: nowIso(),
      }));
      setLoading(true);
      setPending({ sessionId: session.id, streamId, origin, message: pendingMessage(origin) });
      clearNotices();
      const finish = (reply: ModelChatMessage) => {
        // A conversation deleted meanwhile is simply not found.
        appendMessage(session.id, reply);
        setPending((p) => (p?.streamId === streamId ? null : p));
      };
      try {
        await nextFrame();
        const result = await bridge.sendApiChatMessage({
          selection,
          messages: requestWindow(messages, settings.modelChatContextTurnLimit),
          streamId,
        } as never);
        const completed = { ...origin, completedAt: nowIso() };
        const message = normalizeMessage((result as { message?: unknown }).message, null);
        if (!message) throw new Error('模型响应失败，请检查 provider 配置。');
        finish(await saveImages({ ...message, generationMeta: message.generationMeta ?? completed }));
        setStatus(successStatus);
      } catch (e) {
        const text = failureText(e, '模型响应失败，请检查 provider 配置。');
        finish({
          ...pendingMessage({ ...origin, completedAt: nowIso() }),
          id: newId('api-error'),
          content: text,
          rawContent: text,
          error: true,
          blocks: null,
        });
        setError(null);
      } finally {
        loadingRef.current = false;
        setLoading(false);
      }
    },
    [settings, updateSession, appendMessage, clearNotices, saveImages, setStatus],
  );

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
    [settings, active, currentSelection, currentOption, drafts, runRequest],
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
    [options, pending, runRequest],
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
      const picked = await bridge.pickChatAttachments();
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
      const list: ApiChatAttachment[] = [];
      for (const item of items) {
        const file = item.getAsFile();
        if (!file) continue;
        const url = await readAsDataUrl(file);
        const mediaType = file.type || item.type || 'image/png';
        const fileName = file.name.trim() || pastedName(mediaType);
        list.push({
          id: newId('image'),
          kind: 'image',
          fileName,
          mediaType,
          source: url,
          previewSource: url,
          displayPath: null,
        });
      }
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
      <aside
        className={`${collapsed ? 'w-[84px]' : 'w-[296px]'} flex shrink-0 flex-col border-r bg-white`}
        aria-label="对话列表"
      >
        {collapsed ? (
          <div className="flex flex-col items-center gap-2 p-2">
            <button
              type="button"
              aria-label="展开侧边栏"
              title="展开侧边栏"
              onClick={() => setCollapsed(false)}
            >
              <TypeLogo type={currentType} />
            </button>
            <button type="button" aria-label="新聊天" title="新聊天" onClick={newChat}>
              +
            </button>
          </div>
        ) : (
          <>
            <div className="flex items-center justify-between p-2">
              <TypeLogo type={currentType} />
              <button type="button" className="text-sm" onClick={() => setCollapsed(true)}>
                收起侧边栏
              </button>
            </div>
            <button
              type="button"
              className="mx-2 rounded bg-gray-900 px-2 py-1 text-sm text-white"
              onClick={newChat}
            >
              新聊天
            </button>
            <div className="px-2 pt-3 text-xs text-gray-600">
              Sessions <span>{store.sessions.length}</span>
            </div>
            <ul className="flex-1 overflow-y-auto p-1">
              {store.sessions.map((s) => {
                const lastType =
                  s.messages.at(-1)?.generationMeta?.serviceType ?? s.defaultSelection?.serviceType ?? null;
                const select = () => setStore((st) => (st ? { ...st, activeSessionId: s.id } : st));
                return (
                  <li key={s.id} className="flex items-start gap-1">
                    <div
                      role="button"
                      tabIndex={0}
                      aria-current={s.id === active.id ? 'true' : undefined}
                      data-session-id={s.id}
                      className={`flex-1 rounded p-2 text-left ${s.id === active.id ? 'bg-gray-100' : ''}`}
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
                      onClick={() => deleteChat(s.id)}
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
        <div className="flex-1 space-y-3 overflow-y-auto p-4" data-message-list>
          {options.length === 0 ? (
            <div className="mx-auto max-w-md rounded-xl border bg-white p-4">
              <h2 className="font-semibold">Provider Missing</h2>
              <p className="font-medium">当前还没有可用的模型提供商</p>
              <p className="text-sm text-gray-700">
                先在模型提供商页面启用至少一个 OpenAI Compatible、Claude 或 Gemini provider，
                然后就可以在同一段对话里自由切换模型。
              </p>
              <Link to="/settings/model-providers" className="text-blue-700 underline">
                打开模型提供商
              </Link>
            </div>
          ) : active.messages.length === 0 && !shownPending ? (
            <p className="pt-20 text-center text-xl text-gray-700">今天有什么计划？</p>
          ) : (
            <>
              {active.messages.map((m) =>
                m.role === 'user' ? (
                  <QuestionView key={m.id} m={m} options={options} actions={actions(active)} />
                ) : (
                  <ReplyView
                    key={m.id}
                    m={m}
                    options={options}
                    streaming={false}
                    actions={{
                      ...actions(active),
                      regenerate: canRegenerate(m) ? (r) => regenerate(active, r) : undefined,
                    }}
                  />
                ),
              )}
              {shownPending && <ReplyView m={shownPending.message} options={options} streaming />}
            </>
          )}
          <div ref={listEnd} />
        </div>
        <p className="min-h-5 px-4 text-xs text-gray-700" role="status">
          {error ? <span className="text-red-700">{error}</span> : (storageError ?? status)}
        </p>
        <Composer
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

function Composer({
  session,
  drafts,
  attachments,
  loading,
  canSend,
  onSend,
  onPaste,
  onPick,
  onRemoveAttachment,
  picker,
}: {
  session: ModelChatSession;
  drafts: Map<string, string>;
  attachments: ApiChatAttachment[];
  loading: boolean;
  canSend: boolean;
  onSend(text: string, attachments: ApiChatAttachment[]): boolean;
  onPaste(e: ClipboardEvent<HTMLTextAreaElement>): void;
  onPick(): void;
  onRemoveAttachment(id: string): void;
  picker: React.ReactNode;
}) {
  const [text, setText] = useState(() => drafts.get(session.id) ?? '');
  const history = useRef<HistoryState>({ position: null, saved: '' });
  const area = useRef<HTMLTextAreaElement>(null);
  const change = (value: string) => {
    setText(value);
    drafts.set(session.id, value);
  };
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(180, Math.max(28, el.scrollHeight))}px`;
  }, [text]);
  const questions = session.messages
    .filter((m) => m.role === 'user')
    .map((m) => (m.rawContent ?? m.content).trim())
    .filter(Boolean);
  const submit = () => {
    if (onSend(text, attachments)) {
      history.current = { position: null, saved: '' };
      change('');
      area.current?.focus();
    }
  };
  const blocked = loading || !canSend || (!text.trim() && attachments.length === 0);
  return (
    <div className="border-t bg-white p-2">
      {attachments.length > 0 && (
        <div className="mb-1 flex flex-wrap gap-1">
          {attachments.map((a) => (
            <span key={a.id} className="inline-flex items-center gap-1">
              <AttachmentThumb attachment={a} />
              <button
                type="button"
                aria-label="移除图片"
                title="移除图片"
                onClick={() => onRemoveAttachment(a.id)}
              >
                ×
              </button>
            </span>
          ))}
        </div>
      )}
      <textarea
        ref={area}
        rows={1}
        aria-label="消息"
        className="w-full resize-none rounded border p-1"
        placeholder="有问题，尽管问，也可以直接附图"
        value={text}
        onChange={(e) => change(e.target.value)}
        onPaste={onPaste}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
            e.preventDefault();
            if (!loading) submit();
            return;
          }
          const el = e.currentTarget;
          const step = historyKey(questions, history.current, {
            key: e.key,
            modifiers: e.shiftKey || e.altKey || e.metaKey || e.ctrlKey,
            text,
            selectionStart: el.selectionStart,
            selectionEnd: el.selectionEnd,
          });
          if (!step) return;
          e.preventDefault();
          history.current = step.state;
          change(step.text);
          requestAnimationFrame(() => el.setSelectionRange(step.text.length, step.text.length));
        }}
      />
      <div className="flex items-center gap-2">
        <button type="button" className="rounded border px-2 text-sm" disabled={loading} onClick={onPick}>
          添加图片
        </button>
        {picker}
        <span className="flex-1" />
        <button
          type="button"
          className="rounded bg-gray-900 px-3 py-1 text-sm text-white disabled:opacity-50"
          title={loading ? '等待响应' : '发送'}
          aria-label={loading ? '等待响应' : '发送'}
          disabled={blocked}
          onClick={submit}
        >
          {loading ? '…' : '发送'}
        </button>
      </div>
    </div>
  );
}
