// The texts a chat turn shows when it does not start or is stopped.

import { failureText } from '../storeKit';

export const SEND_FAILED_TEXT = 'Error: failed to send message';
export const AUTO_FAILED_TEXT = 'Error: failed to start auto orchestration';
export const USER_INTERRUPTED_TEXT = '用户中断回复';
export const HANDOFF_PREPARING_REFUSAL = 'Handoff context is still being prepared.';
export const HANDOFF_FAILED_REFUSAL = 'Handoff preparation failed. Dismiss it or switch CLI to retry.';
export const IMAGES_UNSUPPORTED_REFUSAL =
  'Only Codex, Claude Code, and Gemini currently support image attachments. Switch to one of them before sending images.';
export const QUEUED_NOT_SENT_TITLE = 'Queued message not sent';
/** The native side's refusal of a turn beside the one its tab runs. */
export const TAB_TURN_RUNNING = 'A reply is still running in this tab.';

/** The failure text of a turn that did not start, with the native side's reason after it. */
export function turnFailedText(base: string, error: unknown): string {
  const reason = typeof error === 'string' || error instanceof Error ? failureText(error).trim() : '';
  return reason ? `${base}: ${reason}` : base;
}
