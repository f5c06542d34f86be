import { useEffect, useState } from 'react';

const FEEDBACK_MS = 2600;

/** The line under the prompt that says what just happened; it fades after 2.6 s and with the tab. */
export function usePromptFeedback(tabId: string | undefined) {
  const [feedback, setFeedbackText] = useState<{ text: string; at: number } | null>(null);
  const [seenTab, setSeenTab] = useState(tabId);
  if (seenTab !== tabId) {
    setSeenTab(tabId);
    setFeedbackText(null);
  }
  useEffect(() => {
    if (!feedback) return;
    const timer = setTimeout(() => setFeedbackText(null), FEEDBACK_MS);
    return () => clearTimeout(timer);
  }, [feedback]);
  return {
    text: feedback?.text ?? '',
    set: (text: string | null) => setFeedbackText(text === null ? null : { text, at: Date.now() }),
  };
}
