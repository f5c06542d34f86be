import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { pageStore, usePageStore } from '../../lib/store/store';
import type { ChatMessage } from '../../lib/store/records';
import { expandTemplate, visibleTemplates } from '../../lib/chat/promptTemplates';
import { bridge } from '../../lib/bridge';
import { buildAttachment, type PickedFile } from '../../lib/chat/attachments';
import {
  IMAGE_SUPPORT,
  NOTHING_NEW,
  choosePastedImages,
  emptyPasteFeedback,
  pasteFeedback,
  pastedImageName,
  readAsDataUrl,
} from './promptAttachments';
import {
  GOAL_REFUSAL,
  QUEUE_FULL,
  SEND_FAILED,
  historyBack,
  historyForward,
  isBareReview,
  isGoalCommand,
  promptHistory,
  promptKeyAction,
  promptPlaceholder,
  ringText,
  startsWithReview,
  tokenCount,
  usageLabel,
  usageNote,
  usageSummary,
  type HistoryCursor,
} from './promptBarLogic';

const FEEDBACK_MS = 2600;
const MAX_HEIGHT_PX = 160;
const NO_MESSAGES: ChatMessage[] = [];
const TEMPLATE_NOT_FOUND = '未找到对应的提示词模板。';

function scrollToBottom(tabId: string) {
  window.dispatchEvent(new CustomEvent('terminal-chat-scroll-bottom', { detail: { tabId } }));
}

function errorText(e: unknown): string {
  const text = e instanceof Error ? e.message : typeof e === 'string' ? e : '';
  return text || SEND_FAILED;
}

export interface ChatPromptBarProps {
  statusPanelExpanded?: boolean;
  onToggleStatusPanel?: () => void;
}

/** The composer under the conversation of the active tab. */
export function ChatPromptBar({ statusPanelExpanded, onToggleStatusPanel }: ChatPromptBarProps) {
  const tab = usePageStore((s) => s.terminalTabs.find((t) => t.id === s.activeTerminalTabId));
  const workspace = usePageStore((s) =>
    tab ? s.workspaces.find((w) => w.id === tab.workspaceId) : undefined,
  );
  const messages = usePageStore((s) => (tab ? s.chatSessions[tab.id]?.messages : undefined)) ?? NO_MESSAGES;
  const queued = usePageStore((s) => (tab ? s.queuedChatByTab[tab.id] : undefined));
  const templates = usePageStore((s) => s.settings?.customPrompts);
  const actions = pageStore.store.getState();
  const box = useRef<HTMLTextAreaElement>(null);
  const [feedback, setFeedbackText] = useState<{ text: string; at: number } | null>(null);
  const [cursor, setCursor] = useState<HistoryCursor | null>(null);
  const [seenTab, setSeenTab] = useState(tab?.id);
  const caretToEnd = useRef(false);

  const tabId = tab?.id;
  if (seenTab !== tabId) {
    setSeenTab(tabId);
    setCursor(null);
    setFeedbackText(null);
  }
  const setFeedback = (text: string | null) =>
    setFeedbackText(text === null ? null : { text, at: Date.now() });

  useEffect(() => {
    if (!feedback) return;
    const timer = setTimeout(() => setFeedbackText(null), FEEDBACK_MS);
    return () => clearTimeout(timer);
  }, [feedback]);

  const draft = tab?.draftPrompt ?? '';
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(el.scrollHeight, MAX_HEIGHT_PX)}px`;
    if (caretToEnd.current) {
      caretToEnd.current = false;
      el.setSelectionRange(el.value.length, el.value.length);
    }
  }, [draft]);

  const selectedCli = tab?.selectedCli ?? 'auto';
  const effectiveCli = selectedCli !== 'auto' ? selectedCli : workspace?.activeAgent || 'codex';
  const history = useMemo(() => promptHistory(messages), [messages]);
  const usage = useMemo(
    () => usageSummary(messages, effectiveCli, tab?.transportSessions[effectiveCli]?.contextWindowTokens),
    [messages, effectiveCli, tab?.transportSessions],
  );

  useEffect(() => {
    if (tabId)
      void pageStore.store
        .getState()
        .loadAcpCapabilities(effectiveCli)
        .catch(() => {});
  }, [tabId, effectiveCli]);

  useEffect(() => {
    const focusEnd = () => {
      const el = box.current;
      if (!el) return;
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
    };
    window.addEventListener('terminal-queue-edit-focus', focusEnd);
    return () => window.removeEventListener('terminal-queue-edit-focus', focusEnd);
  }, []);

  useEffect(() => {
    const insert = (e: Event) => {
      const detail = (e as CustomEvent<{ tabId?: string; text?: string }>).detail ?? {};
      const text = (detail.text ?? '').trim();
      const state = pageStore.store.getState();
      const target = state.terminalTabs.find((t) => t.id === detail.tabId);
      if (!text || !target) return;
      const el = box.current;
      if (target.id === state.activeTerminalTabId && el) {
        const before = el.value.slice(0, el.selectionStart);
        const after = el.value.slice(el.selectionEnd);
        const lead = before === '' || /\s$/.test(before) ? '' : ' ';
        const trail = after === '' || /^\s/.test(after) ? '' : ' ';
        const inserted = `${lead}${text}${trail}`;
        state.setTabDraftPrompt(target.id, before + inserted + after);
        setCursor(null);
        const caret = before.length + inserted.length;
        requestAnimationFrame(() => {
          el.focus();
          el.setSelectionRange(caret, caret);
        });
      } else {
        const current = target.draftPrompt;
        const gap = current === '' || /\s$/.test(current) ? '' : ' ';
        state.setTabDraftPrompt(target.id, current + gap + text);
      }
    };
    window.addEventListener('terminal-chat-insert-prompt-text', insert);
    return () => window.removeEventListener('terminal-chat-insert-prompt-text', insert);
  }, []);

  if (!tab || !workspace) return null;

  const streaming = tab.status === 'streaming';
  const preparing = tab.handoff?.status === 'preparing';
  const failed = tab.handoff?.status === 'failed';
  const locked = preparing || failed;
  const hasAttachments = tab.draftAttachments.length > 0;

  const writeDraft = (text: string) => actions.setTabDraftPrompt(tab.id, text);

  const send = (text?: string) => {
    scrollToBottom(tab.id);
    const call =
      text === undefined
        ? actions.sendChatMessage(tab.id)
        : actions.sendChatMessage(tab.id, text, { cliIdOverride: selectedCli });
    call.catch((e: unknown) => setFeedback(errorText(e)));
  };

  const submit = () => {
    const trimmed = draft.trim();
    if ((effectiveCli === 'codex' || effectiveCli === 'claude') && startsWithReview(trimmed)) {
      writeDraft('');
      if (trimmed !== '/review') send(trimmed);
      return;
    }
    if (isGoalCommand(draft) && selectedCli !== 'codex') {
      setFeedback(GOAL_REFUSAL);
      return;
    }
    if (selectedCli === 'auto' && tab.draftAttachments.some((a) => a.kind === 'image')) {
      setFeedback(`${IMAGE_SUPPORT}，请切换后发送。`);
      return;
    }
    if (trimmed.startsWith('/prompts:')) {
      const expansion = expandTemplate(trimmed, visibleTemplates(templates ?? [], workspace.id));
      if (expansion.kind === 'none') setFeedback(TEMPLATE_NOT_FOUND);
      else if (expansion.kind === 'error') setFeedback(expansion.message);
      else {
        setCursor(null);
        writeDraft('');
        if (streaming) queue(expansion.text);
        else send(expansion.text);
      }
      return;
    }
    setCursor(null);
    if (streaming) queue(draft);
    else send();
  };

  const queue = (text: string) => {
    const answer = actions.queueChatMessage(tab.id, text, selectedCli);
    if (answer === 'full') setFeedback(QUEUE_FULL);
    else if (answer === 'unsupportedAttachments') setFeedback(`${IMAGE_SUPPORT}，请切换后再排队。`);
    else if (answer === 'queued') {
      setFeedback(null);
      scrollToBottom(tab.id);
    }
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    const el = e.currentTarget;
    const action = promptKeyAction(
      { key: e.key, shift: e.shiftKey, ctrl: e.ctrlKey, meta: e.metaKey, alt: e.altKey },
      {
        menuOpen: false,
        menuHasRows: false,
        dropdownOpen: false,
        queued: Boolean(queued),
        streaming,
        caretAtStart: el.selectionStart === 0,
        caretAtEnd: el.selectionStart === el.value.length,
        hasSelection: el.selectionStart !== el.selectionEnd,
        browsing: cursor !== null,
      },
    );
    if (!action) return;
    e.preventDefault();
    switch (action) {
      case 'togglePlan':
        actions.togglePlanMode(tab.id);
        return;
      case 'editQueue':
        if (actions.editQueuedChatMessage(tab.id)) {
          setFeedback(null);
          caretToEnd.current = true;
        }
        return;
      case 'historyBack':
      case 'historyForward': {
        const step =
          action === 'historyBack' ? historyBack(history, cursor, draft) : historyForward(history, cursor);
        if (!step) return;
        setCursor(step.cursor);
        caretToEnd.current = true;
        writeDraft(step.draft);
        return;
      }
      case 'interrupt':
        void actions.interruptChatTurn(tab.id).catch((err: unknown) => setFeedback(errorText(err)));
        return;
      case 'submit':
        submit();
        return;
      default:
        return;
    }
  };

  const focusEnd = () => {
    const el = box.current;
    if (!el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  };

  /** Adds candidates, dropping images while the route target is Auto. */
  const addCandidates = (candidates: PickedFile[], images: boolean[]) => {
    const allowed = candidates.filter((_, i) => selectedCli !== 'auto' || !images[i]);
    const refusedForCli = allowed.length < candidates.length;
    const { added } = allowed.length
      ? actions.addDraftChatAttachments(tab.id, workspace.rootPath, allowed)
      : { added: 0 };
    focusEnd();
    return { added, refusedForCli };
  };

  const pickAttachments = async () => {
    try {
      const picked = (await bridge.pickChatAttachments()) as PickedFile[];
      if (!picked || picked.length === 0) return;
      const images = picked.map((p) => buildAttachment(p, workspace.rootPath)?.kind === 'image');
      const { added, refusedForCli } = addCandidates(picked, images);
      setFeedback(refusedForCli ? `${IMAGE_SUPPORT}，图片已忽略。` : added === 0 ? NOTHING_NEW : null);
    } catch (e) {
      setFeedback(e instanceof Error && e.message ? e.message : 'Attachment picker failed.');
    }
  };

  const onPaste = (e: React.ClipboardEvent<HTMLTextAreaElement>) => {
    const files = Array.from(e.clipboardData.items)
      .filter((item) => item.kind === 'file' && item.type.startsWith('image/'))
      .map((item) => item.getAsFile())
      .filter((f): f is File => f !== null);
    if (files.length === 0) return;
    e.preventDefault();
    if (streaming) {
      setFeedback('当前正在生成回复，暂时不能粘贴图片附件。');
      return;
    }
    const choice = choosePastedImages(files);
    if (choice.kept.length === 0) {
      setFeedback(emptyPasteFeedback(choice));
      focusEnd();
      return;
    }
    const now = Date.now();
    Promise.all(choice.kept.map((f) => readAsDataUrl(f)))
      .then((sources) => {
        const candidates = choice.kept.map((f, i) => ({
          fileName: pastedImageName(f, now, i + 1),
          mediaType: f.type || 'image/png',
          source: sources[i],
          previewSource: sources[i],
        }));
        const { added, refusedForCli } = addCandidates(
          candidates,
          candidates.map(() => true),
        );
        setFeedback(pasteFeedback(choice, added, refusedForCli));
      })
      .catch((err: unknown) => {
        setFeedback(err instanceof Error ? err.message || '读取剪贴板图片失败。' : '读取剪贴板图片失败。');
      });
  };

  const onChange = (text: string) => {
    setCursor(null);
    if ((effectiveCli === 'codex' || effectiveCli === 'claude') && isBareReview(text)) {
      writeDraft('');
      return;
    }
    writeDraft(text);
  };

  const sendDisabled = locked || (!streaming && draft.trim() === '' && !hasAttachments);
  const fromCli = tab.handoff?.fromCli ?? '';
  const ring = ringText(usage);
  const ringLabel = usageLabel(usage, effectiveCli);
  const fill = usage.percent === null ? 0 : Math.round(usage.percent);

  return (
    <div className="border-t border-[var(--color-border)] px-3 py-2" data-chat-prompt-surface="true">
      <div className="rounded border border-[var(--color-border)] p-2">
        {preparing && (
          <p className="text-xs" data-handoff-status="preparing">
            <span aria-hidden="true">⟳ </span>
            {`正在使用 ${fromCli ? fromCli[0].toUpperCase() + fromCli.slice(1) : ''} 整理交接上下文`}
          </p>
        )}
        {failed && (
          <div role="alert" className="flex items-center gap-2 text-xs" data-handoff-status="failed">
            <span>{tab.handoff?.error || '交接上下文准备失败'}</span>
            <button type="button" onClick={() => actions.clearCliHandoff(tab.id)}>
              跳过交接
            </button>
          </div>
        )}
        {tab.draftAttachments.length > 0 && (
          <ul className="mb-1 flex flex-wrap gap-1" aria-label="附件">
            {tab.draftAttachments.map((a) => {
              const thumb =
                a.kind === 'image'
                  ? (a.previewSource ?? (/^(?:data:|https?:)/.test(a.source) ? a.source : null))
                  : null;
              return (
                <li
                  key={a.id}
                  className="flex items-center gap-1 rounded border border-[var(--color-border)] px-1 text-xs"
                  title={a.fileName}
                  data-attachment-kind={a.kind}
                >
                  {thumb ? (
                    <img src={thumb} alt="" className="h-5 w-5 object-cover" />
                  ) : (
                    <span aria-hidden="true">{a.kind === 'image' ? '🖼' : '📄'}</span>
                  )}
                  <span>{a.fileName}</span>
                  <button
                    type="button"
                    aria-label={`移除 ${a.fileName}`}
                    onClick={() => {
                      actions.removeDraftChatAttachment(tab.id, a.id);
                      box.current?.focus();
                    }}
                  >
                    ×
                  </button>
                </li>
              );
            })}
          </ul>
        )}
        <textarea
          onPaste={onPaste}
          ref={box}
          rows={1}
          aria-label="输入提示词"
          className="w-full resize-none bg-transparent text-sm outline-none"
          placeholder={promptPlaceholder({
            handoffPreparing: preparing,
            handoffFailed: failed,
            streaming,
            queued: Boolean(queued),
            routeAuto: selectedCli === 'auto',
          })}
          title={preparing ? '正在准备交接上下文' : undefined}
          disabled={locked}
          value={draft}
          onChange={(e) => onChange(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <p aria-live="polite" className="min-h-[1rem] text-xs" data-prompt-feedback>
          {feedback?.text ?? ''}
        </p>
        <div className="flex justify-end">
          {streaming ? (
            <button
              type="button"
              title="停止生成"
              aria-label="停止生成"
              onClick={() =>
                void actions.interruptChatTurn(tab.id).catch((e: unknown) => setFeedback(errorText(e)))
              }
            >
              ■
            </button>
          ) : (
            <button
              type="button"
              title="发送消息"
              aria-label="发送消息"
              disabled={sendDisabled}
              onClick={submit}
            >
              ➤
            </button>
          )}
        </div>
      </div>
      <div className="mt-1 flex items-center gap-2 text-xs">
        <button
          type="button"
          title={streaming ? '响应进行中，暂时无法添加附件' : '添加附件'}
          disabled={streaming}
          onClick={() => void pickAttachments()}
        >
          {tab.draftAttachments.length > 0 ? `附件 ${tab.draftAttachments.length}` : '附件'}
        </button>
        <span
          className="group relative"
          tabIndex={0}
          role="img"
          aria-label={ringLabel}
          data-usage-ring={fill}
        >
          <span aria-hidden="true">{ring}</span>
          <span
            role="tooltip"
            className="absolute bottom-full left-0 hidden w-72 bg-white p-2 shadow group-hover:block group-focus:block"
          >
            <strong>上下文与用量</strong>
            <span className="block">Session usage {tokenCount(usage.sessionUsage)}</span>
            <span className="block">Context window {tokenCount(usage.contextWindow ?? 0)}</span>
            <span className="block">Tab usage {tokenCount(usage.tabUsage)}</span>
            <span className="block">消息数量 {usage.messageCount}</span>
            <span className="block">{usageNote(usage, effectiveCli)}</span>
          </span>
        </span>
        {onToggleStatusPanel && (
          <button
            type="button"
            aria-label="状态面板"
            title={statusPanelExpanded ? '收起状态面板' : '展开状态面板'}
            onClick={onToggleStatusPanel}
          >
            ☰
          </button>
        )}
      </div>
    </div>
  );
}
