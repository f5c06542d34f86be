import { useMemo } from 'react';
import { useNavigate } from 'react-router-dom';
import type { CustomAgentConfig } from '../../lib/bridge/types';
import { voiceOffered } from '../../lib/services/promptBar';
import type { ChatMessage } from '../../lib/store/records';
import { pageStore, usePageStore } from '../../lib/store/store';
import { attachmentIntents } from './attachmentIntents';
import { DraftAttachmentList } from './DraftAttachmentList';
import { MENU_PANEL_ID, MenuPanel, optionId } from './MenuPanel';
import { PromptBarFooter } from './PromptBarFooter';
import { PromptBarNotices } from './PromptBarNotices';
import { errorText, promptHistory, promptPlaceholder, usageSummary } from './promptBarLogic';
import { promptIntents } from './promptIntents';
import { PromptSendButtons } from './PromptSendButtons';
import { ReviewFlow } from './ReviewFlow';
import { SessionControls } from './SessionControls';
import { usePromptBox } from './usePromptBox';
import { usePromptFeedback } from './usePromptFeedback';
import { usePromptMenu } from './usePromptMenu';
import { usePromptReview } from './usePromptReview';
import { useVoiceInput } from './useVoiceInput';
import { appendTranscript } from './voiceInput';
import { firstCli } from '../../lib/clis';

const NO_MESSAGES: ChatMessage[] = [];
const NO_AGENTS: CustomAgentConfig[] = [];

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
  const tabId = tab?.id;
  const draft = tab?.draftPrompt ?? '';
  const streaming = tab?.status === 'streaming';

  const feedback = usePromptFeedback(tabId);
  const { boxRef, ...box } = usePromptBox(tabId, draft);
  const voice = useVoiceInput(tabId, streaming, settings, {
    feedback: feedback.set,
    text: (id, text) => {
      const state = pageStore.store.getState();
      const target = state.terminalTabs.find((t) => t.id === id);
      if (!target) return;
      state.setTabDraftPrompt(id, appendTranscript(target.draftPrompt, text));
      if (id === state.activeTerminalTabId) {
        box.setCursor(null);
        box.placeCaret('end');
      }
    },
  });

  const selectedCli = tab?.selectedCli ?? 'auto';
  const effectiveCli = selectedCli !== 'auto' ? selectedCli : workspace?.activeAgent || firstCli;
  const history = useMemo(() => promptHistory(messages), [messages]);
  const usage = useMemo(
    () => usageSummary(messages, effectiveCli, tab?.transportSessions[effectiveCli]?.contextWindowTokens),
    [messages, effectiveCli, tab?.transportSessions],
  );
  const review = usePromptReview({ tabId, workspace, effectiveCli, selectedCli, focusEnd: box.focusEnd });
  const menu = usePromptMenu({
    tab,
    workspaceKey: workspace?.id,
    draft,
    caret: box.caret,
    selectedCli,
    effectiveCli,
    reviewOpen: review.review !== null,
    templates,
    agents: customAgents,
  });

  if (!tab || !workspace) return null;

  const preparing = tab.handoff?.status === 'preparing';
  const failed = tab.handoff?.status === 'failed';
  const locked = preparing || failed;
  const intents = promptIntents({
    tab,
    workspace,
    draft,
    selectedCli,
    effectiveCli,
    streaming,
    queued: Boolean(queued),
    templates,
    history,
    box,
    menu,
    review,
    setFeedback: feedback.set,
    navigate,
  });
  const attachments = attachmentIntents({
    tab,
    workspace,
    selectedCli,
    streaming,
    setFeedback: feedback.set,
    focusEnd: box.focusEnd,
  });
  const interrupt = () =>
    void actions.interruptChatTurn(tab.id).catch((e: unknown) => feedback.set(errorText(e)));
  const sendDisabled =
    voice.state !== 'idle' ||
    locked ||
    (!streaming && draft.trim() === '' && tab.draftAttachments.length === 0);

  return (
    <div
      className="shrink-0 border-t border-[var(--color-border)] px-3 py-2"
      data-chat-prompt-surface="true"
      onKeyDownCapture={review.onKeyDownCapture}
    >
      <div className="relative rounded border border-[var(--color-border)] p-2">
        {menu.shown && menu.model && (
          <MenuPanel
            model={menu.model}
            selected={menu.selected}
            onApply={intents.applyRow}
            onBack={() => intents.applyEffects([{ type: 'draft', text: '/' }])}
            onTitleAction={() => void actions.loadAcpCapabilities(effectiveCli, true)}
          />
        )}
        {review.review && (
          <ReviewFlow
            flow={review.review}
            setFlow={review.setReview}
            onResult={review.reviewResult}
            onClose={review.closeReview}
          />
        )}
        <PromptBarNotices tab={tab} customAgents={customAgents} focusBox={box.focus} />
        <DraftAttachmentList tabId={tab.id} attachments={tab.draftAttachments} focusBox={box.focus} />
        <textarea
          onPaste={attachments.onPaste}
          ref={boxRef}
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
          aria-expanded={menu.shown}
          aria-activedescendant={menu.shown && menu.entryCount > 0 ? optionId(menu.selected) : undefined}
          onChange={(e) => intents.onChange(e.target.value, e.target.selectionStart)}
          onSelect={(e) => {
            const el = e.currentTarget;
            if (el.value === draft) box.setCaretAt({ draft, caret: el.selectionStart });
          }}
          onKeyDown={intents.onKeyDown}
        />
        <p aria-live="polite" className="min-h-[1rem] text-xs" data-prompt-feedback>
          {feedback.text}
        </p>
        <div className="flex items-center justify-between gap-2">
          <SessionControls
            key={tab.id}
            tab={tab}
            workspace={workspace}
            effectiveCli={effectiveCli}
            capabilities={menu.capabilities}
            insertDraft={(text) => {
              intents.writeDraft(text);
              box.setCaretAt({ draft: text, caret: text.length });
              box.placeCaret('end');
              box.focus();
            }}
            focusBox={box.focus}
            openReview={review.startReview}
          />
          <span className="flex-1" />
          <PromptSendButtons
            voice={voiceOffered() ? voice : null}
            streaming={streaming}
            sendDisabled={sendDisabled}
            onStop={interrupt}
            onSend={intents.submit}
          />
        </div>
      </div>
      <PromptBarFooter
        streaming={streaming}
        attachmentCount={tab.draftAttachments.length}
        onPickAttachments={() => void attachments.pickAttachments()}
        usage={usage}
        effectiveCli={effectiveCli}
        statusPanelExpanded={statusPanelExpanded}
        onToggleStatusPanel={onToggleStatusPanel}
      />
    </div>
  );
}
