// What the model chat page reads from the store. Each answer is a value already in the state or
// kept for the state it came from, so a view that selects it re-renders only when it changes.

import type { AppSettings } from '../../bridge/types';
import type { PageState } from '../pageTypes';
import {
  buildOptions,
  optionKey,
  resolveSelection,
  type ApiChatSelection,
  type ModelOption,
} from './modelChatData';

const optionsOf = new WeakMap<AppSettings, ModelOption[]>();
const NO_OPTIONS: ModelOption[] = [];

/** Every enabled provider's models, the picker's choices. */
export function modelChatOptions(s: PageState): ModelOption[] {
  const settings = s.modelChatSettings;
  if (!settings) return NO_OPTIONS;
  let options = optionsOf.get(settings);
  if (!options) {
    options = buildOptions(settings);
    optionsOf.set(settings, options);
  }
  return options;
}

export const activeModelChat = (s: PageState) =>
  s.modelChatStore?.sessions.find((x) => x.id === s.modelChatStore?.activeSessionId) ?? null;

/** The active conversation's model, following the provider enabled now for its type. */
export function currentModelChatSelection(s: PageState): ApiChatSelection | null {
  const active = activeModelChat(s);
  return active && s.modelChatSettings
    ? resolveSelection(active.defaultSelection, s.modelChatSettings, modelChatOptions(s))
    : null;
}

/** The picker's choice of that model; null where no enabled provider offers it. */
export function currentModelChatOption(s: PageState): ModelOption | null {
  const selection = currentModelChatSelection(s);
  return selection ? (modelChatOptions(s).find((o) => o.key === optionKey(selection)) ?? null) : null;
}

/** The reply on its way in the active conversation, if it is there. */
export function shownModelChatPending(s: PageState) {
  const active = activeModelChat(s);
  return active && s.modelChatPending?.sessionId === active.id ? s.modelChatPending : null;
}

const NO_ATTACHMENTS: never[] = [];

export const activeModelChatAttachments = (s: PageState) => {
  const active = activeModelChat(s);
  return (active && s.modelChatDraftAttachments[active.id]) || NO_ATTACHMENTS;
};
