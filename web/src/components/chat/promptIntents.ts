import type { CustomPromptTemplate, SelectedCli } from '../../lib/bridge/types';
import { expandTemplate, visibleTemplates } from '../../lib/chat/promptTemplates';
import type { TerminalTabRecord, WorkspaceRecord } from '../../lib/store/records';
import { pageStore } from '../../lib/store/store';
import { IMAGE_SUPPORT } from './promptAttachments';
import {
  GOAL_REFUSAL,
  QUEUE_FULL,
  errorText,
  historyBack,
  historyForward,
  isBareReview,
  isGoalCommand,
  promptKeyAction,
  startsWithReview,
} from './promptBarLogic';
import { applyEntry, escapeMenu, paletteSubmit, type MenuEffect } from './promptMenus';
import type { PromptBox } from './usePromptBox';
import type { PromptMenu } from './usePromptMenu';
import { scrollToBottom, type PromptReview } from './usePromptReview';
import { cliHas } from '../../lib/clis';

const TEMPLATE_NOT_FOUND = '未找到对应的提示词模板。';

export interface PromptIntentSource {
  tab: TerminalTabRecord;
  workspace: WorkspaceRecord;
  draft: string;
  selectedCli: SelectedCli;
  effectiveCli: string;
  streaming: boolean;
  queued: boolean;
  templates: CustomPromptTemplate[] | undefined;
  history: readonly string[];
  box: PromptBox;
  menu: PromptMenu;
  review: PromptReview;
  setFeedback(text: string | null): void;
  navigate(path: string): void;
}

/** What the prompt bar does with a key, an edit, a menu row or the send button. */
export function promptIntents(source: PromptIntentSource) {
  const { tab, workspace, draft, selectedCli, effectiveCli, streaming, box, menu, review, setFeedback } =
    source;
  const actions = pageStore.store.getState();
  const writeDraft = (text: string) => actions.setTabDraftPrompt(tab.id, text);
  const reviewCli = cliHas(effectiveCli, 'reviewsWorkspace');

  const applyEffects = (effects: MenuEffect[]) => {
    for (const effect of effects) {
      switch (effect.type) {
        case 'draft':
          box.setCursor(null);
          writeDraft(effect.text);
          box.setCaretAt({ draft: effect.text, caret: effect.caret ?? effect.text.length });
          box.placeCaret(effect.caret ?? 'end');
          break;
        case 'execute':
          void actions
            .executeAcpCommand(effect.command, tab.id)
            .catch((e: unknown) => setFeedback(errorText(e)));
          break;
        case 'loadCapabilities':
          void actions.loadAcpCapabilities(effect.cli);
          break;
        case 'loadSkills':
          void actions.loadCliSkills(effect.cli, workspace.id);
          break;
        case 'openReview':
          review.startReview();
          break;
        case 'dismiss':
          menu.dismiss(effect.trigger, effect.mark);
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
          source.navigate(effect.path);
          break;
        case 'note':
          actions.appendChatSystemMessage(tab.id, effectiveCli, effect.text, 1);
          break;
      }
    }
    if (!effects.some((e) => e.type === 'navigate')) box.focus();
  };

  const applyRow = (index: number) => {
    const entry = menu.model?.entries[index];
    if (!entry || !menu.menu || !menu.input) return;
    applyEffects(applyEntry(entry, menu.menu, menu.input));
  };

  const send = (text?: string) => {
    scrollToBottom(tab.id);
    const call =
      text === undefined
        ? actions.sendChatMessage(tab.id)
        : actions.sendChatMessage(tab.id, text, { cliIdOverride: selectedCli });
    call.catch((e: unknown) => setFeedback(errorText(e)));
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

  const submit = () => {
    const trimmed = draft.trim();
    if (reviewCli && startsWithReview(trimmed)) {
      writeDraft('');
      if (trimmed === '/review') review.startReview();
      else send(trimmed);
      return;
    }
    if (isGoalCommand(draft) && !cliHas(selectedCli, 'readsGoalCommand')) {
      setFeedback(GOAL_REFUSAL);
      return;
    }
    if (selectedCli === 'auto' && tab.draftAttachments.some((a) => a.kind === 'image')) {
      setFeedback(`${IMAGE_SUPPORT}，请切换后发送。`);
      return;
    }
    if (trimmed.startsWith('/prompts:')) {
      const expansion = expandTemplate(trimmed, visibleTemplates(source.templates ?? [], workspace.id));
      if (expansion.kind === 'none') setFeedback(TEMPLATE_NOT_FOUND);
      else if (expansion.kind === 'error') setFeedback(expansion.message);
      else {
        box.setCursor(null);
        writeDraft('');
        if (streaming) queue(expansion.text);
        else send(expansion.text);
      }
      return;
    }
    const { menu: open, model, input } = menu;
    if (menu.shown && open && model && input) {
      if (
        model.entries.length > 0 &&
        open.menu === 'palette' &&
        open.view !== 'help' &&
        open.view !== 'skill'
      ) {
        applyRow(menu.selected);
        return;
      }
      const taken = paletteSubmit(open, model, input);
      if (taken) {
        applyEffects(taken);
        return;
      }
    }
    box.setCursor(null);
    if (streaming) queue(draft);
    else send();
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    const el = e.currentTarget;
    const { cursor } = box;
    const action = promptKeyAction(
      { key: e.key, shift: e.shiftKey, ctrl: e.ctrlKey, meta: e.metaKey, alt: e.altKey },
      {
        menuOpen: menu.shown,
        menuHasRows: menu.shown && menu.entryCount > 0,
        dropdownOpen: false,
        queued: source.queued,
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
          box.placeCaret('end');
        }
        return;
      case 'menuUp':
      case 'menuDown':
        menu.select(
          Math.max(0, Math.min(menu.entryCount - 1, menu.selected + (action === 'menuUp' ? -1 : 1))),
        );
        return;
      case 'menuApply':
        applyRow(menu.selected);
        return;
      case 'backOut':
        if (menu.menu) applyEffects(escapeMenu(menu.menu));
        return;
      case 'historyBack':
      case 'historyForward': {
        const step =
          action === 'historyBack'
            ? historyBack(source.history, cursor, draft)
            : historyForward(source.history, cursor);
        if (!step) return;
        box.setCursor(step.cursor);
        box.placeCaret('end');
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

  const onChange = (text: string, at: number) => {
    box.setCursor(null);
    if (reviewCli && isBareReview(text)) {
      writeDraft('');
      review.startReview();
      return;
    }
    box.setCaretAt({ draft: text, caret: at });
    writeDraft(text);
  };

  return { applyEffects, applyRow, submit, onKeyDown, onChange, writeDraft };
}
