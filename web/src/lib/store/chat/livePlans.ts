// The plan a conversation is following now: the last plan block of each tab's session.

import type { ChatMessageBlock } from '../../bridge/types';
import type { ChatMessage, ChatSessionRecord } from '../records';
import { nowIso } from '../records';

export interface LivePlan {
  messageId: string;
  cliId: string;
  blocks: ChatMessageBlock[];
  updatedAt: string;
}

const PLAN_KINDS = new Set(['plan', 'orchestrationPlan', 'orchestrationStep']);

export function livePlanOfMessage(message: ChatMessage): LivePlan | null {
  if (!message.cliId || !message.blocks) return null;
  const plans = message.blocks.filter((block) => PLAN_KINDS.has(block.kind));
  if (plans.length === 0) return null;
  return {
    messageId: message.id,
    cliId: message.cliId,
    blocks: plans.map((b) => ({ ...b })),
    updatedAt: nowIso(),
  };
}

export function computeLivePlans(sessions: Record<string, ChatSessionRecord>): Record<string, LivePlan> {
  const plans: Record<string, LivePlan> = {};
  for (const [tabId, session] of Object.entries(sessions)) {
    for (let i = session.messages.length - 1; i >= 0; i -= 1) {
      const m = session.messages[i];
      if (m.role !== 'assistant' || !m.isStreaming) continue;
      const plan = livePlanOfMessage(m);
      if (plan) {
        plans[tabId] = plan;
        break;
      }
    }
  }
  return plans;
}
