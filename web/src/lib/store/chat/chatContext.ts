// Records the page derives from a conversation: the token estimate, recent turns for a prompt,
// working memory, compaction, hand-over facts, live plans and subagents.

export { type LivePlan, computeLivePlans, livePlanOfMessage } from './livePlans';
export {
  estimateMessageTokens,
  estimateMessagesTokens,
  estimateTokens,
  pairTurns,
  recentTurnsFor,
} from './recentTurns';
export { workingMemoryOf } from './workingMemory';
export {
  type CompactionResult,
  compactSession,
  compactedSummaryOf,
  makeSummaryId,
  summaryText,
} from './compaction';
export { type HandoverFacts, handoverFactsOf } from './handoverFacts';
export {
  type SubagentItem,
  computeSubagents,
  statusClass,
  subagentsOf,
  titleForm,
  withTabSubagents,
} from './subagents';
