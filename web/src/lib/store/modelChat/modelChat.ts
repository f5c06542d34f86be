// The model chat slice's actions: its conversations, the reply on its way and the composer's images.

import type { StoreKit } from '../storeKit';
import { createModelChatComposer } from './modelChatComposer';
import { createModelChatKit } from './modelChatKit';
import { createModelChatReplies } from './modelChatReplies';
import { createModelChatSessions } from './modelChatSessions';
import type { ModelChatActions } from './state';

export function createModelChatActions(kit: StoreKit): ModelChatActions {
  const mc = createModelChatKit(kit);
  return {
    ...createModelChatSessions(kit, mc),
    ...createModelChatReplies(kit, mc),
    ...createModelChatComposer(kit, mc),
  };
}
