import { useState } from 'react';
import { useLatest } from '../../lib/requests/latest';
import type { SelectedCli } from '../../lib/bridge/types';
import { loadReviewTargets } from '../../lib/services/promptBar';
import type { WorkspaceRecord } from '../../lib/store/records';
import { pageStore } from '../../lib/store/store';
import { messageOf } from './promptBarLogic';
import {
  LOAD_FAILED,
  START_FAILED,
  gitFailed,
  gitLoaded,
  openReview,
  reviewKey,
  type ReviewFlowState,
  type ReviewKeyResult,
} from './reviewFlow';
import { cliHas } from '../../lib/clis';

/** Asks the conversation of `tabId` to follow its newest message. */
export function scrollToBottom(tabId: string) {
  window.dispatchEvent(new CustomEvent('terminal-chat-scroll-bottom', { detail: { tabId } }));
}

export interface PromptReviewInput {
  tabId: string | undefined;
  workspace: WorkspaceRecord | undefined;
  effectiveCli: string;
  selectedCli: SelectedCli;
  /** Where the focus goes back to when the dialog closes. */
  focusEnd(): void;
}

/** The inline "/review" dialog: opened with the workspace's branches and commits, sent as a message. */
export function usePromptReview({
  tabId,
  workspace,
  effectiveCli,
  selectedCli,
  focusEnd,
}: PromptReviewInput) {
  const [review, setReview] = useState<ReviewFlowState | null>(null);
  const request = useLatest();
  const seen = `${tabId ?? ''}|${workspace?.id ?? ''}`;
  const [seenKey, setSeenKey] = useState(seen);
  if (seenKey !== seen) {
    setSeenKey(seen);
    setReview(null);
  }

  const startReview = () => {
    if (!cliHas(effectiveCli, 'reviewsWorkspace') || !workspace) return;
    const ticket = request.take();
    setReview(openReview(workspace.name));
    loadReviewTargets(workspace)
      .then(({ branches, commits }) => {
        if (!request.holds(ticket)) return;
        setReview((r) => (r ? gitLoaded(r, branches, commits) : r));
      })
      .catch((e: unknown) => {
        if (!request.holds(ticket)) return;
        setReview((r) => (r ? gitFailed(r, messageOf(e) || LOAD_FAILED) : r));
      });
  };

  const closeReview = () => {
    request.drop();
    setReview(null);
    focusEnd();
  };

  const reviewResult = (result: ReviewKeyResult) => {
    if (result.kind === 'close') closeReview();
    else if (result.kind === 'state') setReview(result.state);
    else if (result.kind === 'send' && tabId) {
      setReview(result.state);
      scrollToBottom(tabId);
      pageStore.store
        .getState()
        .sendChatMessage(tabId, result.message, { cliIdOverride: selectedCli })
        .then(() => closeReview())
        .catch((e: unknown) =>
          setReview((r) => (r ? { ...r, isSubmitting: false, error: messageOf(e) || START_FAILED } : r)),
        );
    }
  };

  // The dialog sees every key first while it is open.
  const onKeyDownCapture = (e: React.KeyboardEvent<HTMLDivElement>) => {
    if (!review) return;
    const result = reviewKey(review, e.key, e.shiftKey);
    if (result.kind === 'pass') return;
    e.preventDefault();
    e.stopPropagation();
    reviewResult(result);
  };

  return { review, setReview, startReview, closeReview, reviewResult, onKeyDownCapture };
}

export type PromptReview = ReturnType<typeof usePromptReview>;
