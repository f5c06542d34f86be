// The model chat page's data: the stored conversations, the message rule that splits reasoning out
// of a reply, selection resolution, the request window, titles, and the inline-image helpers. Each
// is a file of its own; this one is what the model chat imports.

export {
  type ApiChatAttachment,
  type ApiChatGenerationMeta,
  type ApiChatSelection,
  type ModelChatBlock,
  type ModelChatMessage,
  type ModelChatSession,
  type ModelChatStore,
  type ModelOption,
  NEW_CHAT,
  STORE_KEY,
  applyMessageRule,
  buildOptions,
  normalizeAttachments,
  optionKey,
  resolveSelection,
  validSelection,
} from './modelChatRecords';
export { newSession, normalizeMessage, normalizeSession, readStore, serializeStore } from './storedChats';
export {
  attachmentSummary,
  deriveTitle,
  durationLabel,
  sessionSubtitle,
  shorten,
  tokenChip,
} from './chatLabels';
export {
  type JoinedReply,
  NOTHING_JOINED,
  type RequestMessage,
  composeReplyText,
  failureText,
  joinChunk,
  joinedMessage,
  mergeStreamEvent,
  requestWindow,
} from './chatRequests';
export { type InlineImage, findInlineImages, removeInlineImages, suggestedImageName } from './inlineImages';
