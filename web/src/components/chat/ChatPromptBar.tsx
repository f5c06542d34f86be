import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { pageStore, usePageStore } from '../../lib/store/store';
import { resolveSelectedAgent, type ChatMessage } from '../../lib/store/records';
import type { CustomAgentConfig } from '../../lib/bridge/types';
import { mergeCustomModels, type CapabilityGroup } from '../../lib/chat/customModels';
import { AgentIcon } from './agentIcons';
import { MENU_PANEL_ID, MenuPanel, optionId } from './MenuPanel';
import { ReviewFlow } from './ReviewFlow';
import { SessionControls } from './SessionControls';
import { useCustomModels } from './useCustomModels';
import {
  VoiceInput,
  appendTranscript,
  browserVoiceEnvironment,
  voiceButtonTitle,
  voiceUnavailableReason,
  type VoiceState,
} from './voiceInput';
import {
  applyEntry,
  escapeMenu,
  fileQuery,
  menuModel,
  menuVisible,
  openMenu,
  paletteSubmit,
  refreshDismissed,
  wantsSkills,
  type Capabilities,
  type Dismissed,
  type FileResult,
  type LoadStatus,
  type MenuEffect,
  type MenuInput,
  type Skill,
} from './promptMenus';
import {
  LOAD_FAILED,
  START_FAILED,
  gitLoaded,
  gitFailed,
  openReview,
  reviewKey,
  type ReviewBranch,
  type ReviewCommit,
  type ReviewFlowState,
  type ReviewKeyResult,
} from './reviewFlow';
import { expandTemplate, visibleTemplates } from '../../lib/chat/promptTemplates';
import { bridge, isDesktopShell } from '../../lib/bridge';
import { buildAttachment, readAsDataUrl, type PickedFile } from '../../lib/chat/attachments';
import {
  IMAGE_SUPPORT,
  NOTHING_NEW,
  choosePastedImages,
  emptyPasteFeedback,
  pasteFeedback,
  pastedImageName,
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
const NO_AGENTS: CustomAgentConfig[] = [];
const NO_SKILLS: Skill[] = [];
const TEMPLATE_NOT_FOUND = '未找到对应的提示词模板。';

function scrollToBottom(tabId: string) {
  window.dispatchEvent(new CustomEvent('terminal-chat-scroll-bottom', { detail: { tabId } }));
}

function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : typeof e === 'string' ? e : '';
}

function errorText(e: unknown): string {
  return messageOf(e) || SEND_FAILED;
}

type CaretPlacement = number | 'end' | null;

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
  const customAgents = usePageStore((s) => s.settings?.customAgents) ?? NO_AGENTS;
  const settings = usePageStore((s) => s.settings);
  const navigate = useNavigate();
  const actions = pageStore.store.getState();
  const box = useRef<HTMLTextAreaElement>(null);
  const [feedback, setFeedbackText] = useState<{ text: string; at: number } | null>(null);
  const [cursor, setCursor] = useState<HistoryCursor | null>(null);
  const [seenTab, setSeenTab] = useState(tab?.id);
  const caretTo = useRef<CaretPlacement>(null);
  const [caretTick, setCaretTick] = useState(0);
  const [caretAt, setCaretAt] = useState<{ draft: string; caret: number } | null>(null);
  const [selectedRow, setSelectedRow] = useState({ key: '', index: 0 });
  const [dismissed, setDismissed] = useState<Dismissed>({});
  const [files, setFiles] = useState<{ query: string; results: FileResult[] } | null>(null);
  const [review, setReview] = useState<ReviewFlowState | null>(null);
  const reviewRequest = useRef(0);
  const fileRequest = useRef(0);
  const placeCaret = (at: CaretPlacement) => {
    caretTo.current = at;
    setCaretTick((n) => n + 1);
  };

  const [voiceState, setVoiceState] = useState<VoiceState>('idle');
  const [voiceEnv] = useState(() => browserVoiceEnvironment((request) => bridge.transcribeAudio(request)));
  // The recorder outlives renders; it reports through refs refreshed after each one.
  const feedbackOut = useRef<(text: string) => void>(() => {});
  const textOut = useRef<(tabId: string, text: string) => void>(() => {});
  const voice = useRef<VoiceInput | null>(null);
  useEffect(() => {
    const input = new VoiceInput(voiceEnv, {
      state: setVoiceState,
      feedback: (text) => feedbackOut.current(text),
      text: (id, text) => textOut.current(id, text),
    });
    voice.current = input;
    return () => input.cancel();
  }, [voiceEnv]);

  const tabId = tab?.id;
  const workspaceKey = workspace?.id;
  const [seenWorkspace, setSeenWorkspace] = useState(workspaceKey);
  if (seenTab !== tabId || seenWorkspace !== workspaceKey) {
    if (seenTab !== tabId) {
      setCursor(null);
      setFeedbackText(null);
      setDismissed(({ '#': _agent, ...rest }) => rest);
    }
    setSeenTab(tabId);
    setSeenWorkspace(workspaceKey);
    setReview(null);
  }
  const setFeedback = (text: string | null) =>
    setFeedbackText(text === null ? null : { text, at: Date.now() });
  useEffect(() => {
    feedbackOut.current = (text) => setFeedbackText({ text, at: Date.now() });
    textOut.current = (id, text) => {
      const state = pageStore.store.getState();
      const target = state.terminalTabs.find((t) => t.id === id);
      if (!target) return;
      state.setTabDraftPrompt(id, appendTranscript(target.draftPrompt, text));
      if (id === state.activeTerminalTabId) {
        setCursor(null);
        placeCaret('end');
      }
    };
  });

  useEffect(() => {
    if (!feedback) return;
    const timer = setTimeout(() => setFeedbackText(null), FEEDBACK_MS);
    return () => clearTimeout(timer);
  }, [feedback]);

  // Switching tabs drops a running recording without transcribing it.
  useEffect(() => () => voice.current?.cancel(), [tabId]);

  const draft = tab?.draftPrompt ?? '';
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(el.scrollHeight, MAX_HEIGHT_PX)}px`;
    const at = caretTo.current;
    if (at !== null) {
      caretTo.current = null;
      const caret = at === 'end' ? el.value.length : Math.min(at, el.value.length);
      el.setSelectionRange(caret, caret);
    }
  }, [draft, caretTick]);

  const selectedCli = tab?.selectedCli ?? 'auto';
  const effectiveCli = selectedCli !== 'auto' ? selectedCli : workspace?.activeAgent || 'codex';
  const history = useMemo(() => promptHistory(messages), [messages]);
  const usage = useMemo(
    () => usageSummary(messages, effectiveCli, tab?.transportSessions[effectiveCli]?.contextWindowTokens),
    [messages, effectiveCli, tab?.transportSessions],
  );

  const caret = caretAt && caretAt.draft === draft ? caretAt.caret : null;
  const activeDismissed = refreshDismissed(dismissed, draft, caret);
  if (activeDismissed !== dismissed) setDismissed(activeDismissed);

  const customModels = useCustomModels(effectiveCli);
  const capabilityRecord = usePageStore((s) => s.acpCapabilitiesByCli[effectiveCli]);
  const capabilityStatus = usePageStore(
    (s) => s.acpCapabilityStatusByCli[effectiveCli] ?? 'idle',
  ) as LoadStatus;
  const capabilities = useMemo<Capabilities | null>(() => {
    const record = capabilityRecord as Capabilities | undefined;
    const model = mergeCustomModels(record?.model as CapabilityGroup | undefined, customModels);
    if (!record && !model) return null;
    return { ...record, model };
  }, [capabilityRecord, customModels]);
  const skillKey = `${effectiveCli}:${workspaceKey ?? ''}`;
  const skills =
    (usePageStore((s) => s.cliSkillsByContext[skillKey]) as unknown as Skill[] | undefined) ?? NO_SKILLS;
  const skillStatus = usePageStore((s) => s.cliSkillStatusByContext[skillKey] ?? 'idle') as LoadStatus;
  const shownTemplates = useMemo(
    () => visibleTemplates(templates ?? [], workspaceKey),
    [templates, workspaceKey],
  );

  const menuInput: MenuInput | null = tab
    ? {
        draft,
        caret,
        selectedCli,
        effectiveCli,
        reviewOpen: review !== null,
        tab,
        templates: shownTemplates,
        agents: customAgents,
        capabilities,
        capabilityStatus,
        skills,
        skillStatus,
        files,
        dismissed: activeDismissed,
      }
    : null;
  const menu = menuInput ? openMenu(menuInput) : null;
  const model = menu && menuInput ? menuModel(menu, menuInput) : null;
  const menuShown = model !== null && menuVisible(model);
  const rowKey = menu ? `${menu.menu}|${'view' in menu ? menu.view : ''}|${draft}|${files?.query ?? ''}` : '';
  if (selectedRow.key !== rowKey) setSelectedRow({ key: rowKey, index: 0 });
  const entryCount = model?.entries.length ?? 0;
  const selected = Math.min(selectedRow.key === rowKey ? selectedRow.index : 0, Math.max(0, entryCount - 1));

  const skillsWanted = Boolean(tab) && wantsSkills({ draft, caret, selectedCli });
  useEffect(() => {
    if (skillsWanted && workspaceKey)
      void pageStore.store
        .getState()
        .loadCliSkills(effectiveCli, workspaceKey)
        .catch(() => {});
  }, [skillsWanted, effectiveCli, workspaceKey]);

  const searchQuery = tab ? fileQuery(draft, caret) : null;
  useEffect(() => {
    const request = ++fileRequest.current;
    // A stale answer never shows: the menu only takes results for the query it shows.
    if (searchQuery === null || !workspaceKey) return;
    void pageStore.store
      .getState()
      .searchWorkspaceFiles(workspaceKey, searchQuery)
      .then((results) => {
        if (request === fileRequest.current)
          setFiles({ query: searchQuery, results: (results ?? []) as unknown as FileResult[] });
      });
  }, [searchQuery, workspaceKey]);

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
  const selectedAgent = resolveSelectedAgent(tab.selectedAgent, customAgents);

  const startReview = () => {
    if (effectiveCli !== 'codex' && effectiveCli !== 'claude') return;
    const request = ++reviewRequest.current;
    setReview(openReview(workspace.name));
    const root = workspace.rootPath;
    Promise.all([
      bridge.listGitBranches(root, workspace.id),
      bridge.getGitCommitHistory(root, { limit: 100, offset: 0 }, workspace.id),
    ])
      .then(([branches, history]) => {
        if (request !== reviewRequest.current) return;
        const local = ((branches?.localBranches as ReviewBranch[] | undefined) ?? []).filter(
          (b) => typeof b?.name === 'string',
        );
        const commits = ((history?.commits as ReviewCommit[] | undefined) ?? []).filter(
          (c) => typeof c?.sha === 'string',
        );
        setReview((r) => (r ? gitLoaded(r, local, commits) : r));
      })
      .catch((e: unknown) => {
        if (request !== reviewRequest.current) return;
        setReview((r) => (r ? gitFailed(r, messageOf(e) || LOAD_FAILED) : r));
      });
  };

  const closeReview = () => {
    reviewRequest.current++;
    setReview(null);
    focusEnd();
  };

  const reviewResult = (result: ReviewKeyResult) => {
    if (result.kind === 'close') closeReview();
    else if (result.kind === 'state') setReview(result.state);
    else if (result.kind === 'send') {
      setReview(result.state);
      scrollToBottom(tab.id);
      actions
        .sendChatMessage(tab.id, result.message, { cliIdOverride: selectedCli })
        .then(() => closeReview())
        .catch((e: unknown) =>
          setReview((r) => (r ? { ...r, isSubmitting: false, error: messageOf(e) || START_FAILED } : r)),
        );
    }
  };

  const applyEffects = (effects: MenuEffect[]) => {
    for (const effect of effects) {
      switch (effect.type) {
        case 'draft':
          setCursor(null);
          writeDraft(effect.text);
          setCaretAt({ draft: effect.text, caret: effect.caret ?? effect.text.length });
          placeCaret(effect.caret ?? 'end');
          break;
        case 'execute':
          void actions
            .executeAcpCommand(effect.command, tab.id)
            .catch((e: unknown) => setFeedback(errorText(e)));
          break;
        case 'loadCapabilities':
          void actions.loadAcpCapabilities(effect.cli).catch(() => {});
          break;
        case 'loadSkills':
          void actions.loadCliSkills(effect.cli, workspace.id).catch(() => {});
          break;
        case 'openReview':
          startReview();
          break;
        case 'dismiss':
          setDismissed((d) => ({ ...d, [effect.trigger]: effect.mark }));
          break;
        case 'selectAgent':
          actions.setTabSelectedAgent(tab.id, {
            id: effect.agent.id,
            name: effect.agent.name,
            prompt: effect.agent.prompt ?? null,
            icon: effect.agent.icon ?? null,
          });
          break;
        case 'navigate':
          navigate(effect.path);
          break;
        case 'note':
          actions.appendChatSystemMessage(tab.id, effectiveCli, effect.text, 1);
          break;
      }
    }
    if (!effects.some((e) => e.type === 'navigate')) box.current?.focus();
  };

  const applyRow = (index: number) => {
    const entry = model?.entries[index];
    if (!entry || !menu || !menuInput) return;
    applyEffects(applyEntry(entry, menu, menuInput));
  };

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
      if (trimmed === '/review') startReview();
      else send(trimmed);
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
    if (menuShown && menu && model && menuInput) {
      if (
        model.entries.length > 0 &&
        menu.menu === 'palette' &&
        menu.view !== 'help' &&
        menu.view !== 'skill'
      ) {
        applyRow(selected);
        return;
      }
      const taken = paletteSubmit(menu, model, menuInput);
      if (taken) {
        applyEffects(taken);
        return;
      }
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
        menuOpen: menuShown,
        menuHasRows: menuShown && entryCount > 0,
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
          placeCaret('end');
        }
        return;
      case 'menuUp':
      case 'menuDown': {
        const index = Math.max(0, Math.min(entryCount - 1, selected + (action === 'menuUp' ? -1 : 1)));
        setSelectedRow({ key: rowKey, index });
        return;
      }
      case 'menuApply':
        applyRow(selected);
        return;
      case 'backOut':
        if (menu) applyEffects(escapeMenu(menu));
        return;
      case 'historyBack':
      case 'historyForward': {
        const step =
          action === 'historyBack' ? historyBack(history, cursor, draft) : historyForward(history, cursor);
        if (!step) return;
        setCursor(step.cursor);
        placeCaret('end');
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
      const picked: PickedFile[] = await bridge.pickChatAttachments();
      if (!picked || picked.length === 0) return;
      const images = picked.map((p) => buildAttachment(p, workspace.rootPath)?.kind === 'image');
      const { added, refusedForCli } = addCandidates(picked, images);
      setFeedback(refusedForCli ? `${IMAGE_SUPPORT}，图片已忽略。` : added === 0 ? NOTHING_NEW : null);
    } catch (e) {
      setFeedback(messageOf(e) || 'Attachment picker failed.');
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

  const onChange = (text: string, at: number) => {
    setCursor(null);
    if ((effectiveCli === 'codex' || effectiveCli === 'claude') && isBareReview(text)) {
      writeDraft('');
      startReview();
      return;
    }
    setCaretAt({ draft: text, caret: at });
    writeDraft(text);
  };

  // The review dialog sees every key first while it is open.
  const onKeyDownCapture = (e: React.KeyboardEvent<HTMLDivElement>) => {
    if (!review) return;
    const result = reviewKey(review, e.key, e.shiftKey);
    if (result.kind === 'pass') return;
    e.preventDefault();
    e.stopPropagation();
    reviewResult(result);
  };

  const voiceReason = voiceUnavailableReason(streaming, voiceEnv, settings);
  const voiceTitle = voiceButtonTitle(voiceState, voiceReason);
  const onVoice = () => {
    if (voiceState === 'recording') {
      void voice.current?.stop();
      return;
    }
    if (voiceState !== 'idle') return;
    if (voiceReason && !streaming) {
      setFeedback(`${voiceReason}。`);
      return;
    }
    void voice.current?.start(tab.id);
  };
  const sendDisabled =
    voiceState !== 'idle' || locked || (!streaming && draft.trim() === '' && !hasAttachments);
  const fromCli = tab.handoff?.fromCli ?? '';
  const ring = ringText(usage);
  const ringLabel = usageLabel(usage, effectiveCli);
  const fill = usage.percent === null ? 0 : Math.round(usage.percent);

  return (
    <div
      className="border-t border-[var(--color-border)] px-3 py-2"
      data-chat-prompt-surface="true"
      onKeyDownCapture={onKeyDownCapture}
    >
      <div className="relative rounded border border-[var(--color-border)] p-2">
        {menuShown && model && (
          <MenuPanel
            model={model}
            selected={selected}
            onApply={applyRow}
            onBack={() => applyEffects([{ type: 'draft', text: '/' }])}
            onTitleAction={() => void actions.loadAcpCapabilities(effectiveCli, true).catch(() => {})}
          />
        )}
        {review && (
          <ReviewFlow flow={review} setFlow={setReview} onResult={reviewResult} onClose={closeReview} />
        )}
        {selectedAgent && (
          <div className="mb-1 flex items-center gap-1 text-xs" data-selected-agent={selectedAgent.id}>
            <AgentIcon icon={selectedAgent.icon} seed={selectedAgent.id} size={16} />
            <span title={selectedAgent.prompt ?? undefined}>{selectedAgent.name}</span>
            <button
              type="button"
              aria-label="清除智能体"
              title="清除智能体"
              onClick={() => {
                actions.setTabSelectedAgent(tab.id, null);
                box.current?.focus();
              }}
            >
              ×
            </button>
          </div>
        )}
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
          role="combobox"
          aria-autocomplete="list"
          aria-haspopup="listbox"
          aria-controls={MENU_PANEL_ID}
          aria-expanded={menuShown}
          aria-activedescendant={menuShown && entryCount > 0 ? optionId(selected) : undefined}
          onChange={(e) => onChange(e.target.value, e.target.selectionStart)}
          onSelect={(e) => {
            const el = e.currentTarget;
            if (el.value === draft) setCaretAt({ draft, caret: el.selectionStart });
          }}
          onKeyDown={onKeyDown}
        />
        <p aria-live="polite" className="min-h-[1rem] text-xs" data-prompt-feedback>
          {feedback?.text ?? ''}
        </p>
        <div className="flex items-center justify-between gap-2">
          <SessionControls
            key={tab.id}
            tab={tab}
            workspace={workspace}
            effectiveCli={effectiveCli}
            capabilities={capabilities}
            insertDraft={(text) => {
              writeDraft(text);
              setCaretAt({ draft: text, caret: text.length });
              placeCaret('end');
              box.current?.focus();
            }}
            focusBox={() => box.current?.focus()}
            openReview={startReview}
          />
          <span className="flex-1" />
          {isDesktopShell() && (
            <button
              type="button"
              title={voiceTitle}
              aria-label={voiceTitle}
              aria-pressed={voiceState === 'recording'}
              disabled={voiceState === 'transcribing' || (voiceState === 'idle' && voiceReason !== null)}
              onClick={onVoice}
              data-voice-state={voiceState}
            >
              <span aria-hidden="true">{voiceState === 'recording' ? '⏺' : '🎤'}</span>
            </button>
          )}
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
