import { describe, expect, it } from 'vitest';
import {
  VoiceInput,
  appendTranscript,
  audioExtension,
  voiceErrorText,
  voiceUnavailableReason,
  type RecorderLike,
  type VoiceEnvironment,
  type VoiceState,
} from './voiceInput';

class StandInRecorder implements RecorderLike {
  state = 'inactive';
  ondataavailable: RecorderLike['ondataavailable'] = null;
  onerror: RecorderLike['onerror'] = null;
  onstop: RecorderLike['onstop'] = null;
  constructor(
    readonly mimeType: string,
    private readonly chunks: Blob[],
  ) {}
  start() {
    this.state = 'recording';
  }
  stop() {
    if (this.state === 'inactive') return;
    this.state = 'inactive';
    for (const c of this.chunks) this.ondataavailable?.({ data: c });
    queueMicrotask(() => this.onstop?.());
  }
}

interface Run {
  states: VoiceState[];
  feedback: string[];
  texts: [string, string][];
  sent: { mimeType: string; base64Audio: string; fileName: string }[];
  stopped: number;
  recorder: () => StandInRecorder;
  voice: VoiceInput;
}

function setup(
  over: Partial<VoiceEnvironment> & {
    chunks?: Blob[];
    supported?: string[];
    reply?: () => Promise<{ text?: string }>;
  } = {},
): Run {
  let recorder: StandInRecorder | null = null;
  const run = { states: [], feedback: [], texts: [], sent: [], stopped: 0 } as unknown as Run;
  const env: VoiceEnvironment = {
    getUserMedia: async () => ({ getTracks: () => [{ stop: () => run.stopped++ }] }),
    createRecorder: (_s, type) => (recorder = new StandInRecorder(type ?? '', over.chunks ?? [])),
    isTypeSupported: (t) => (over.supported ?? ['audio/webm']).includes(t),
    transcribe: async (request) => {
      run.sent.push(request);
      return over.reply ? over.reply() : { text: ' hello there ' };
    },
    now: () => 1700000000000,
    ...over,
  };
  run.recorder = () => recorder!;
  run.voice = new VoiceInput(env, {
    state: (s) => run.states.push(s),
    feedback: (t) => run.feedback.push(t),
    text: (tab, t) => run.texts.push([tab, t]),
  });
  return run;
}

const audio = (bytes: number, type = 'audio/webm') => new Blob([new Uint8Array(bytes)], { type });

describe('voice input', () => {
  it('records, transcribes and hands the trimmed text to the tab it began on', async () => {
    const run = setup({ chunks: [audio(3), audio(0), audio(2, 'audio/ogg')] });
    await run.voice.start('tab-1');
    expect(run.recorder().mimeType).toBe('audio/webm');
    await run.voice.stop();
    expect(run.states).toEqual(['recording', 'transcribing', 'idle']);
    expect(run.feedback).toEqual(['录音中，再点一次结束。', '正在转写语音…', '已将语音转成文字。']);
    expect(run.sent).toEqual([
      { mimeType: 'audio/ogg', base64Audio: 'AAAAAAA=', fileName: 'voice-input-1700000000000.ogg' },
    ]);
    expect(run.texts).toEqual([['tab-1', 'hello there']]);
    expect(run.stopped).toBe(1);
  });

  it.each([
    ['no audio', { chunks: [] }, '没有录到可用音频，请重试。'],
    ['too long', { chunks: [audio(25 * 1024 * 1024 + 1)] }, '录音过长，请控制在 25MB 以内。'],
    [
      'a blank answer',
      { chunks: [audio(1)], reply: () => Promise.resolve({ text: '  ' }) },
      '没有识别到可用文本，请重试。',
    ],
    [
      'a refused transcription',
      { chunks: [audio(1)], reply: () => Promise.reject(new Error('401 bad key')) },
      '401 bad key',
    ],
  ])('reports %s and keeps the draft', async (_, over, last) => {
    const run = setup(over);
    await run.voice.start('tab-1');
    await run.voice.stop();
    expect(run.feedback.at(-1)).toBe(last);
    expect(run.texts).toEqual([]);
    expect(run.states.at(-1)).toBe('idle');
  });

  it.each([
    [{ name: 'NotAllowedError' }, '麦克风权限被拒绝，请在系统设置里允许访问。'],
    [{ name: 'NotFoundError' }, '没有检测到可用麦克风。'],
    [{ name: 'NotReadableError' }, '麦克风当前不可用，请关闭占用它的应用后重试。'],
    [{}, '语音输入失败，请重试。'],
  ])('a microphone that fails with %j says %s', async (error, text) => {
    const run = setup({ getUserMedia: () => Promise.reject(error) });
    await run.voice.start('tab-1');
    expect([run.states, run.feedback]).toEqual([[], [text]]);
    expect(voiceErrorText(error)).toBe(text);
  });

  it('drops a recording on cancel and resets on a recorder error', async () => {
    const run = setup({ chunks: [audio(4)] });
    await run.voice.start('tab-1');
    run.voice.cancel();
    await Promise.resolve();
    expect([run.states, run.sent, run.stopped]).toEqual([['recording', 'idle'], [], 1]);
    await run.voice.start('tab-2');
    run.recorder().onerror?.(new Error('device lost'));
    expect(run.feedback.at(-1)).toBe('录音失败，请重试。');
    expect(run.voice.state).toBe('idle');
  });

  it('falls back to the recorder default when no listed type is supported', async () => {
    const run = setup({ supported: [] });
    await run.voice.start('tab-1');
    expect(run.recorder().mimeType).toBe('');
  });
});

describe('voice helpers', () => {
  const env = { getUserMedia: () => Promise.reject(new Error()), createRecorder: () => ({}) as RecorderLike };
  it.each([
    [true, env, null, '响应进行中，暂时无法使用语音输入'],
    [false, { getUserMedia: null, createRecorder: null }, null, '当前桌面环境不支持语音输入'],
    [
      false,
      env,
      { openaiCompatibleProviders: [{ enabled: false }] },
      '请先在 Vendors 启用一个 OpenAI Compatible provider',
    ],
    [
      false,
      env,
      { openaiCompatibleProviders: [{ enabled: true, baseUrl: 'http://x', apiKey: ' ' }] },
      '已启用的 OpenAI Compatible provider 缺少 Base URL 或 API Key',
    ],
    [false, env, { openaiCompatibleProviders: [{ enabled: true, baseUrl: 'http://x', apiKey: 'k' }] }, null],
  ])('streaming %s gives %s', (streaming, e, settings, reason) => {
    expect(voiceUnavailableReason(streaming, e, settings)).toBe(reason);
  });

  it.each([
    ['audio/webm;codecs=opus', 'webm'],
    ['audio/mp4', 'm4a'],
    ['audio/x-m4a', 'm4a'],
    ['audio/wav', 'wav'],
    ['audio/mpeg', 'mp3'],
    ['audio/ogg', 'ogg'],
    ['audio/flac', 'webm'],
  ])('%s is saved as .%s', (type, ext) => {
    expect(audioExtension(type)).toBe(ext);
  });

  it.each([
    ['', 'hi', 'hi'],
    ['fix ', 'hi', 'fix hi'],
    ['fix', 'hi', 'fix hi'],
  ])('%j and %j give %j', (draft, text, next) => {
    expect(appendTranscript(draft, text)).toBe(next);
  });
});
