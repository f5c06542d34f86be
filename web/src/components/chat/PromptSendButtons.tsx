import type { VoiceState } from './voiceInput';

export interface PromptSendButtonsProps {
  /** The microphone, offered only in the desktop window. */
  voice: { state: VoiceState; reason: string | null; title: string; toggle(): void } | null;
  streaming: boolean;
  sendDisabled: boolean;
  onStop(): void;
  onSend(): void;
}

/** The prompt's microphone, and Send or, while a reply streams, Stop. */
export function PromptSendButtons({
  voice,
  streaming,
  sendDisabled,
  onStop,
  onSend,
}: PromptSendButtonsProps) {
  return (
    <>
      {voice && (
        <button
          type="button"
          title={voice.title}
          aria-label={voice.title}
          aria-pressed={voice.state === 'recording'}
          disabled={voice.state === 'transcribing' || (voice.state === 'idle' && voice.reason !== null)}
          onClick={voice.toggle}
          data-voice-state={voice.state}
        >
          <span aria-hidden="true">{voice.state === 'recording' ? '⏺' : '🎤'}</span>
        </button>
      )}
      {streaming ? (
        <button type="button" title="停止生成" aria-label="停止生成" onClick={onStop}>
          ■
        </button>
      ) : (
        <button type="button" title="发送消息" aria-label="发送消息" disabled={sendDisabled} onClick={onSend}>
          ➤
        </button>
      )}
    </>
  );
}
