// Voice input: record from the microphone, send the recording for transcription, and hand the
// text back for the draft. The web view's media objects come in through `VoiceEnvironment`, so
// the steps are tested with a recorder stand-in.

import type { ModelProviderConfig } from '../../lib/bridge/contract.gen';
import { Latest } from '../../lib/requests/latest';

export type VoiceState = 'idle' | 'recording' | 'transcribing';

export const MAX_RECORDING_BYTES = 25 * 1024 * 1024;
export const RECORDING_TYPES = [
  'audio/webm;codecs=opus',
  'audio/webm',
  'audio/mp4',
  'audio/mp4;codecs=mp4a.40.2',
];

export interface TrackLike {
  stop(): void;
}
export interface StreamLike {
  getTracks(): TrackLike[];
}
export interface BlobPart {
  size: number;
  type: string;
}
export interface RecorderLike {
  readonly mimeType: string;
  readonly state: string;
  ondataavailable: ((e: { data: Blob }) => void) | null;
  onerror: ((e: unknown) => void) | null;
  onstop: (() => void) | null;
  start(): void;
  stop(): void;
}

export interface VoiceEnvironment {
  getUserMedia: ((constraints: { audio: true }) => Promise<StreamLike>) | null;
  createRecorder: ((stream: StreamLike, mimeType?: string) => RecorderLike) | null;
  isTypeSupported: (type: string) => boolean;
  transcribe: (request: {
    mimeType: string;
    base64Audio: string;
    fileName: string;
  }) => Promise<{ text?: string }>;
  now: () => number;
}

/** The web view's own recorder and microphone, when it has them. */
export function browserVoiceEnvironment(transcribe: VoiceEnvironment['transcribe']): VoiceEnvironment {
  const media = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined;
  const Recorder = typeof MediaRecorder !== 'undefined' ? MediaRecorder : undefined;
  return {
    getUserMedia: media?.getUserMedia ? (c) => media.getUserMedia(c) : null,
    createRecorder: Recorder
      ? (stream, mimeType) =>
          new Recorder(stream as MediaStream, mimeType ? { mimeType } : undefined) as unknown as RecorderLike
      : null,
    isTypeSupported: (t) => (Recorder?.isTypeSupported ? Recorder.isTypeSupported(t) : false),
    transcribe,
    now: () => Date.now(),
  };
}

/** The part of the settings the microphone needs: the enabled compatible provider. */
type VoiceSettings = { openaiCompatibleProviders?: Partial<ModelProviderConfig>[] };

/** Why the microphone cannot be used now, or null. */
export function voiceUnavailableReason(
  streaming: boolean,
  env: Pick<VoiceEnvironment, 'getUserMedia' | 'createRecorder'>,
  settings: VoiceSettings | null,
): string | null {
  if (streaming) return '响应进行中，暂时无法使用语音输入';
  if (!env.getUserMedia || !env.createRecorder) return '当前桌面环境不支持语音输入';
  const providers = settings?.openaiCompatibleProviders ?? [];
  const provider = providers.find((p) => p?.enabled === true);
  if (!provider) return '请先在 Vendors 启用一个 OpenAI Compatible provider';
  if (!provider.baseUrl?.trim() || !provider.apiKey?.trim())
    return '已启用的 OpenAI Compatible provider 缺少 Base URL 或 API Key';
  return null;
}

export function voiceButtonTitle(state: VoiceState, reason: string | null): string {
  if (state === 'recording') return '结束录音并转写';
  if (state === 'transcribing') return '正在转写语音';
  return reason ?? '语音输入';
}

export function audioExtension(type: string): string {
  const t = type.toLowerCase();
  if (t.includes('webm')) return 'webm';
  if (t.includes('mp4') || t.includes('m4a')) return 'm4a';
  if (t.includes('wav')) return 'wav';
  if (t.includes('mpeg') || t.includes('mp3')) return 'mp3';
  if (t.includes('ogg')) return 'ogg';
  return 'webm';
}

export function appendTranscript(draft: string, text: string): string {
  return draft === '' || /\s$/.test(draft) ? draft + text : `${draft} ${text}`;
}

/** The feedback for a failure to open the microphone or to transcribe. */
export function voiceErrorText(e: unknown): string {
  const name = (e as { name?: unknown })?.name;
  if (name === 'NotAllowedError' || name === 'SecurityError')
    return '麦克风权限被拒绝，请在系统设置里允许访问。';
  if (name === 'NotFoundError' || name === 'OverconstrainedError') return '没有检测到可用麦克风。';
  if (name === 'NotReadableError' || name === 'AbortError')
    return '麦克风当前不可用，请关闭占用它的应用后重试。';
  const message = e instanceof Error ? e.message : typeof e === 'string' ? e : '';
  return message || '语音输入失败，请重试。';
}

async function toBase64(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000)
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

export interface VoiceCallbacks {
  state: (state: VoiceState) => void;
  feedback: (text: string) => void;
  /** The transcript for the tab the recording began on. */
  text: (tabId: string, text: string) => void;
}

/** One recording at a time: idle, then recording, then transcribing, then idle again. */
export class VoiceInput {
  private stateNow: VoiceState = 'idle';
  private stream: StreamLike | null = null;
  private recorder: RecorderLike | null = null;
  private pieces: Blob[] = [];
  private type = '';
  private tabId = '';
  private readonly generation = new Latest();
  private opening = false;

  constructor(
    private readonly env: VoiceEnvironment,
    private readonly on: VoiceCallbacks,
  ) {}

  get state(): VoiceState {
    return this.stateNow;
  }

  private set(state: VoiceState) {
    this.stateNow = state;
    this.on.state(state);
  }

  private release() {
    for (const track of this.stream?.getTracks() ?? []) track.stop();
    this.stream = null;
  }

  private reset() {
    this.generation.drop();
    const recorder = this.recorder;
    this.recorder = null;
    if (recorder) {
      recorder.ondataavailable = null;
      recorder.onerror = null;
      recorder.onstop = null;
      if (recorder.state !== 'inactive') {
        try {
          recorder.stop();
        } catch {
          // Already stopped by the web view.
        }
      }
    }
    this.release();
    this.pieces = [];
    this.type = '';
  }

  /** From idle: opens the microphone and starts recording for the tab. */
  async start(tabId: string): Promise<void> {
    if (this.stateNow !== 'idle' || this.opening) return;
    const { getUserMedia, createRecorder } = this.env;
    if (!getUserMedia || !createRecorder) {
      this.on.feedback('当前桌面环境不支持语音输入。');
      return;
    }
    const generation = this.generation.take();
    let stream: StreamLike;
    this.opening = true;
    try {
      stream = await getUserMedia({ audio: true });
    } catch (e) {
      if (this.generation.holds(generation)) this.on.feedback(voiceErrorText(e));
      return;
    } finally {
      if (this.generation.holds(generation)) this.opening = false;
    }
    if (!this.generation.holds(generation)) {
      for (const track of stream.getTracks()) track.stop();
      return;
    }
    this.stream = stream;
    const wanted = RECORDING_TYPES.find((t) => this.env.isTypeSupported(t));
    let recorder: RecorderLike;
    try {
      try {
        recorder = createRecorder(stream, wanted);
      } catch (e) {
        if (!wanted) throw e;
        recorder = createRecorder(stream);
      }
    } catch (e) {
      this.reset();
      this.on.feedback(voiceErrorText(e));
      return;
    }
    this.recorder = recorder;
    this.pieces = [];
    this.type = recorder.mimeType || wanted || '';
    this.tabId = tabId;
    recorder.ondataavailable = (e) => {
      if (!e.data || e.data.size === 0) return;
      this.pieces.push(e.data);
      if (e.data.type) this.type = e.data.type;
    };
    recorder.onerror = () => {
      this.reset();
      this.set('idle');
      this.on.feedback('录音失败，请重试。');
    };
    try {
      recorder.start();
    } catch (e) {
      this.reset();
      this.on.feedback(voiceErrorText(e));
      return;
    }
    this.set('recording');
    this.on.feedback('录音中，再点一次结束。');
  }

  /** The second click: stops recording and transcribes what was recorded. */
  stop(): Promise<void> {
    const recorder = this.recorder;
    if (this.stateNow !== 'recording' || !recorder) return Promise.resolve();
    this.set('transcribing');
    this.on.feedback('正在转写语音…');
    const generation = this.generation.now();
    return new Promise((done) => {
      recorder.onstop = () => {
        if (!this.generation.holds(generation)) return done();
        void this.transcribe().finally(done);
      };
      try {
        recorder.stop();
      } catch {
        recorder.onstop?.();
      }
    });
  }

  /** Drops a running recording without transcribing it (tab switch, unmount). */
  cancel(): void {
    if (this.stateNow === 'transcribing') return;
    const was = this.stateNow;
    this.opening = false;
    this.reset();
    if (was !== 'idle') this.set('idle');
  }

  private async transcribe(): Promise<void> {
    const type = this.type || 'audio/webm';
    const audio = new Blob(this.pieces, { type });
    const tabId = this.tabId;
    const generation = this.generation.now();
    this.recorder = null;
    this.pieces = [];
    this.release();
    const finish = (feedback: string) => {
      if (!this.generation.holds(generation)) return;
      this.set('idle');
      this.on.feedback(feedback);
    };
    if (audio.size === 0) return finish('没有录到可用音频，请重试。');
    if (audio.size > MAX_RECORDING_BYTES) return finish('录音过长，请控制在 25MB 以内。');
    try {
      const base64Audio = await toBase64(audio);
      const fileName = `voice-input-${this.env.now()}.${audioExtension(type)}`;
      const answer = await this.env.transcribe({ mimeType: type, base64Audio, fileName });
      if (!this.generation.holds(generation)) return;
      const text = (answer?.text ?? '').trim();
      if (!text) return finish('没有识别到可用文本，请重试。');
      this.on.text(tabId, text);
      finish('已将语音转成文字。');
    } catch (e) {
      finish(voiceErrorText(e));
    }
  }
}
