import { useEffect, useRef, useState } from 'react';
import type { AppSettings } from '../../lib/bridge/types';
import { transcribeAudio } from '../../lib/services/promptBar';
import {
  VoiceInput,
  browserVoiceEnvironment,
  voiceButtonTitle,
  voiceUnavailableReason,
  type VoiceState,
} from './voiceInput';

export interface VoiceReports {
  feedback(text: string): void;
  /** The recording's text, for the tab it was recorded in. */
  text(tabId: string, text: string): void;
}

/** The prompt bar's microphone: one recorder, dropped without a transcript when the tab changes. */
export function useVoiceInput(
  tabId: string | undefined,
  streaming: boolean,
  settings: AppSettings | null,
  reports: VoiceReports,
) {
  const [state, setState] = useState<VoiceState>('idle');
  const [env] = useState(() => browserVoiceEnvironment((request) => transcribeAudio(request)));
  // The recorder outlives renders; it reports through refs refreshed after each one.
  const feedbackOut = useRef<(text: string) => void>(() => {});
  const textOut = useRef<(tabId: string, text: string) => void>(() => {});
  const voice = useRef<VoiceInput | null>(null);
  useEffect(() => {
    const input = new VoiceInput(env, {
      state: setState,
      feedback: (text) => feedbackOut.current(text),
      text: (id, text) => textOut.current(id, text),
    });
    voice.current = input;
    return () => input.cancel();
  }, [env]);
  useEffect(() => {
    feedbackOut.current = reports.feedback;
    textOut.current = reports.text;
  });

  // Switching tabs drops a running recording without transcribing it.
  useEffect(() => () => voice.current?.cancel(), [tabId]);

  const reason = voiceUnavailableReason(streaming, env, settings);
  return {
    state,
    reason,
    title: voiceButtonTitle(state, reason),
    toggle: () => {
      if (state === 'recording') {
        void voice.current?.stop();
        return;
      }
      if (state !== 'idle' || !tabId) return;
      if (reason && !streaming) {
        reports.feedback(`${reason}。`);
        return;
      }
      void voice.current?.start(tabId);
    },
  };
}
