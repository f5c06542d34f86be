// @vitest-environment jsdom
// The model chat page with the shell's bridge replaced by a fake: pasting images into the
// composer, and the two picker menus.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { VERDICT_WAIT } from '../../lib/verdictWait';
import { ModelChatPage } from './ModelChatPage';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const provider = (id: string, serviceType: string, models: string[]) => ({
  id,
  serviceType,
  name: `${id} provider`,
  baseUrl: 'http://127.0.0.1:1',
  apiKey: 'sk-test-1234',
  websiteUrl: '',
  note: '',
  enabled: true,
  models: models.map((m) => ({ id: m, name: m, label: null })),
  createdAt: '2026-01-01T00:00:00.000Z',
  updatedAt: '2026-01-01T00:00:00.000Z',
  lastRefreshedAt: null,
});

const settings = {
  modelChatContextTurnLimit: 4,
  openaiCompatibleProviders: [provider('oa', 'openaiCompatible', ['gpt-a', 'gpt-b'])],
  claudeProviders: [provider('cl', 'claude', ['claude-a'])],
  geminiProviders: [],
};

let root: Root | null = null;
let container: HTMLDivElement;

beforeEach(async () => {
  localStorage.clear();
  Object.defineProperty(window, '__QUARROW_SHELL__', {
    configurable: true,
    value: {
      invoke: async (cmd: string) => (cmd === 'get_settings' ? structuredClone(settings) : null),
      listen: async () => () => {},
    },
  });
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () => {
    root?.render(
      <MemoryRouter initialEntries={['/model-chat']}>
        <ModelChatPage />
      </MemoryRouter>,
    );
  });
  await act(async () => {});
});

afterEach(() => {
  act(() => root?.unmount());
  container.remove();
  delete (window as { __QUARROW_SHELL__?: unknown }).__QUARROW_SHELL__;
});

const byText = (text: string) =>
  [...container.querySelectorAll('button, [role="status"], p, span')].find(
    (e) => e.textContent?.trim() === text,
  );

function pasteInto(area: HTMLTextAreaElement, files: File[], text = '') {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  const items = [
    ...files.map((f) => ({ kind: 'file', type: f.type, getAsFile: () => f })),
    ...(text ? [{ kind: 'string', type: 'text/plain', getAsFile: () => null }] : []),
  ];
  Object.defineProperty(event, 'clipboardData', { value: { items, getData: () => text } });
  area.dispatchEvent(event);
  return event;
}

describe('the composer', () => {
  it.each([
    [1, '已粘贴图片。'],
    [2, '已粘贴 2 张图片。'],
  ])('pastes %d image(s) as attachments', async (count, notice) => {
    const area = container.querySelector<HTMLTextAreaElement>('textarea[aria-label="消息"]');
    if (!area) throw new Error('no composer');
    const files = Array.from({ length: count }, (_, i) => new File([`img${i}`], '', { type: 'image/png' }));
    let event: Event | undefined;
    await act(async () => {
      event = pasteInto(area, files);
    });
    expect(event?.defaultPrevented).toBe(true);
    // The images are read as data addresses before they are attached.
    await vi.waitFor(async () => {
      await act(() => new Promise((r) => setTimeout(r, 10)));
      expect(container.querySelectorAll('[aria-label="移除图片"]')).toHaveLength(count);
    }, VERDICT_WAIT);
    expect(container.textContent).toContain(notice);
  });

  it('leaves a paste without images to the text field', async () => {
    const area = container.querySelector<HTMLTextAreaElement>('textarea[aria-label="消息"]');
    if (!area) throw new Error('no composer');
    let event: Event | undefined;
    await act(async () => {
      event = pasteInto(area, [], 'plain words');
    });
    expect(event?.defaultPrevented).toBe(false);
    expect(container.querySelectorAll('[aria-label="移除图片"]')).toHaveLength(0);
  });
});

describe('the stop control', () => {
  it('takes the send button’s place while a reply streams and stops that stream', async () => {
    const sent: [string, Record<string, unknown>][] = [];
    let answer: ((value: unknown) => void) | null = null;
    Object.defineProperty(window, '__QUARROW_SHELL__', {
      configurable: true,
      value: {
        invoke: async (cmd: string, args: Record<string, unknown>) => {
          sent.push([cmd, args]);
          if (cmd === 'get_settings') return structuredClone(settings);
          if (cmd === 'send_api_chat_message')
            return new Promise((resolve) => {
              answer = resolve;
            });
          return cmd === 'stop_api_chat_message' ? true : null;
        },
        listen: async () => () => {},
      },
    });
    const area = container.querySelector<HTMLTextAreaElement>('textarea[aria-label="消息"]')!;
    await act(async () => {
      const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
      set.call(area, 'hello');
      area.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(container.querySelector('[aria-label="停止响应"]')).toBeNull();
    await act(async () => container.querySelector<HTMLButtonElement>('[aria-label="发送"]')!.click());
    await act(() => new Promise((r) => requestAnimationFrame(() => r(undefined))));
    const request = sent.find(([cmd]) => cmd === 'send_api_chat_message')?.[1].request as {
      streamId: string;
    };
    expect(request?.streamId).toBeTruthy();
    expect(container.querySelector('[aria-label="发送"]')).toBeNull();

    await act(async () => container.querySelector<HTMLButtonElement>('[aria-label="停止响应"]')!.click());
    expect(sent.filter(([cmd]) => cmd === 'stop_api_chat_message')).toEqual([
      ['stop_api_chat_message', { streamId: request.streamId }],
    ]);
    await act(async () =>
      answer?.({ message: { id: 'r1', role: 'assistant', content: 'partial', timestamp: 't' } }),
    );
    expect(container.querySelector('[aria-label="停止响应"]')).toBeNull();
    expect(container.textContent).toContain('partial');
  });
});

describe('the model pickers', () => {
  const click = async (el: Element | null | undefined) => {
    if (!el) throw new Error('nothing to click');
    await act(async () => (el as HTMLElement).click());
  };

  it('offers the types with models, switches type and model, and closes on a press outside', async () => {
    const typeButton = () => container.querySelector('button[aria-label^="切换模型类型"]');
    await click(typeButton());
    const typeMenu = container.querySelector('[role="menu"][aria-label="模型类型"]');
    const items = [...(typeMenu?.querySelectorAll('[role="menuitemradio"]') ?? [])] as HTMLButtonElement[];
    expect(items.map((b) => [b.disabled, b.getAttribute('aria-checked')])).toEqual([
      [false, 'true'],
      [false, 'false'],
      [true, 'false'],
    ]);
    expect(items[2].textContent).toContain('当前没有可用模型');
    await click(items[1]);
    expect(container.querySelector('[role="menu"]')).toBeNull();
    expect(byText('claude-a')).toBeTruthy();

    await click(typeButton());
    await click(container.querySelector('[role="menu"] [role="menuitemradio"]'));
    await click(byText('gpt-a'));
    const modelMenu = container.querySelector('[role="menu"]');
    expect(
      [...(modelMenu?.querySelectorAll('[role="menuitemradio"]') ?? [])].map((b) =>
        b.getAttribute('aria-checked'),
      ),
    ).toEqual(['true', 'false']);
    await act(async () => {
      document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(container.querySelector('[role="menu"]')).toBeNull();
  });
});
