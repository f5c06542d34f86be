// The fallback's conversation memory as read back from local storage.

import type { AgentContext, ContextStore, ConversationTurn } from '../bridge/contract.gen';
import { defaultContext } from './fallbackState';
import { isObj } from './shaped';

/** The stored conversation memory, each agent's list and the whole list present. */
export function storedContext(stored: unknown): ContextStore {
  const base = defaultContext();
  if (!isObj(stored)) return base;
  const agents: Record<string, AgentContext> = {};
  for (const [id, a] of Object.entries(isObj(stored.agents) ? stored.agents : {}))
    if (isObj(a))
      agents[id] = {
        agentId: typeof a.agentId === 'string' ? a.agentId : id,
        conversationHistory: Array.isArray(a.conversationHistory)
          ? (a.conversationHistory as ConversationTurn[])
          : [],
        totalTokenEstimate: Number(a.totalTokenEstimate) || 0,
      };
  const history = Array.isArray(stored.conversationHistory)
    ? (stored.conversationHistory as ConversationTurn[])
    : Object.values(agents)
        .flatMap((a) => a.conversationHistory)
        .sort((a, b) => String(a.timestamp ?? '').localeCompare(String(b.timestamp ?? '')));
  const count = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) ? v : d);
  return {
    agents,
    conversationHistory: history,
    maxTurnsPerAgent: count(stored.maxTurnsPerAgent, base.maxTurnsPerAgent),
    maxOutputCharsPerTurn: count(stored.maxOutputCharsPerTurn, base.maxOutputCharsPerTurn),
  };
}
