import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { pageStore } from '../../lib/store/store';
import type { HistoryCursor } from './promptBarLogic';

const MAX_HEIGHT_PX = 160;

type CaretPlacement = number | 'end' | null;

function focusEnd(el: HTMLTextAreaElement | null) {
  if (!el) return;
  el.focus();
  el.setSelectionRange(el.value.length, el.value.length);
}

/**
 * The prompt's text box: it grows with its text up to 160 px, puts the caret where the last
 * edit asked, knows where the caret is in the current draft and where the history browsing
 * stands, and takes the text other views insert into a tab's prompt.
 */
export function usePromptBox(tabId: string | undefined, draft: string) {
  const boxRef = useRef<HTMLTextAreaElement>(null);
  const caretTo = useRef<CaretPlacement>(null);
  const [caretTick, setCaretTick] = useState(0);
  const [caretAt, setCaretAt] = useState<{ draft: string; caret: number } | null>(null);
  const [cursor, setCursor] = useState<HistoryCursor | null>(null);
  const [seenTab, setSeenTab] = useState(tabId);
  if (seenTab !== tabId) {
    setSeenTab(tabId);
    setCursor(null);
  }

  const placeCaret = (at: CaretPlacement) => {
    caretTo.current = at;
    setCaretTick((n) => n + 1);
  };

  useLayoutEffect(() => {
    const el = boxRef.current;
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

  useEffect(() => {
    const onQueueEdit = () => focusEnd(boxRef.current);
    window.addEventListener('terminal-queue-edit-focus', onQueueEdit);
    return () => window.removeEventListener('terminal-queue-edit-focus', onQueueEdit);
  }, []);

  useEffect(() => {
    const insert = (e: Event) => {
      const detail = (e as CustomEvent<{ tabId?: string; text?: string }>).detail ?? {};
      const text = (detail.text ?? '').trim();
      const state = pageStore.store.getState();
      const target = state.terminalTabs.find((t) => t.id === detail.tabId);
      if (!text || !target) return;
      const el = boxRef.current;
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

  return {
    boxRef,
    /** Where the caret is in the draft shown, once the user or an edit has put it there. */
    caret: caretAt && caretAt.draft === draft ? caretAt.caret : null,
    setCaretAt,
    placeCaret,
    cursor,
    setCursor,
    focus: () => boxRef.current?.focus(),
    focusEnd: () => focusEnd(boxRef.current),
  };
}

/** The box's actions, without the element: views get those, the textarea alone gets the ref. */
export type PromptBox = Omit<ReturnType<typeof usePromptBox>, 'boxRef'>;
