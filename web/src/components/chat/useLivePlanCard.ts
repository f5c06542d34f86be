import { useEffect, useMemo, useState } from 'react';
import type { ChatMessage } from '../../lib/store/records';
import type { LivePlan } from '../../lib/store/chat/chatContext';
import { planCardModel, type PlanCardModel } from './planGroups';

const PLAN_LINGER_MS = 2400;

/** The live plan card, kept 2.4 s after the plan ends; hidden while searching or once dismissed. */
export function useLivePlanCard(
  messages: ChatMessage[],
  livePlan: LivePlan | undefined,
  searchOpen: boolean,
) {
  const [expanded, setExpanded] = useState(false);
  const [lingering, setLingering] = useState<{ model: PlanCardModel; exiting: boolean } | null>(null);
  const [dismissedKey, setDismissedKey] = useState<string | null>(null);
  const model = useMemo(() => planCardModel(messages, livePlan), [messages, livePlan]);
  const [seenModelKey, setSeenModelKey] = useState<string | null>(null);
  if (model && model.key !== seenModelKey) {
    setSeenModelKey(model.key);
    setExpanded(false);
  }
  if (model && (lingering?.model !== model || lingering.exiting)) setLingering({ model, exiting: false });
  if (!model && lingering && !lingering.exiting) setLingering({ model: lingering.model, exiting: true });
  useEffect(() => {
    if (!lingering?.exiting) return;
    const timer = setTimeout(() => setLingering(null), PLAN_LINGER_MS);
    return () => clearTimeout(timer);
  }, [lingering]);
  const card = lingering && lingering.model.key !== dismissedKey && !searchOpen ? lingering : null;

  return {
    card,
    expanded,
    toggle: () => setExpanded(!expanded),
    dismiss: () => {
      if (!card) return;
      setDismissedKey(card.model.key);
      setExpanded(false);
      setLingering(null);
    },
  };
}
