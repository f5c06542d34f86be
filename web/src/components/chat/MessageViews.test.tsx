// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ChatMessage } from '../../lib/store/records';
import { AssistantMessageView } from './MessageViews';
import { UserMessageBubble } from './UserMessageBubble';
import { ContentRenderer } from './ContentRenderer';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let container: HTMLDivElement;

async function render(node: React.ReactNode) {
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () => root?.render(node));
  return container;
}

afterEach(() => {
  act(() => root?.unmount());
  container.remove();
  vi.restoreAllMocks();
});

const assistant = (fields: Partial<ChatMessage>): ChatMessage => ({
  id: 'm1',
  role: 'assistant',
  cliId: 'codex',
  timestamp: '2026-01-01T10:05:00.000Z',
  content: '',
  isStreaming: false,
  ...fields,
});

const body = (el: HTMLElement) => el.querySelector('[data-chat-searchable-content]')?.textContent ?? '';
const hasSwitch = (el: HTMLElement) => el.querySelector('[aria-label="显示方式"]') !== null;

describe('assistant message', () => {
  it.each([
    ['streaming and empty', { isStreaming: true }, 'Thinking'],
    ['finished and empty', {}, ''],
  ])('%s', async (_name, fields, text) => {
    expect(body(await render(<AssistantMessageView message={assistant(fields)} />))).toBe(text);
  });

  it.each([
    ['a one-line plain reply', 'done', false],
    ['a reply with a line break', 'done\nnext', true],
  ])('%s offers the Rich/Raw switch: %s', async (_name, content, offered) => {
    expect(hasSwitch(await render(<AssistantMessageView message={assistant({ content })} />))).toBe(offered);
  });

  it.each([
    ['finished', false, false],
    ['streaming', true, true],
  ])('a goal with content, %s, shows the content: %s', async (_name, isStreaming, shown) => {
    const message = assistant({
      content: 'the answer',
      isStreaming,
      blocks: [{ kind: 'codexGoal', status: 'paused' }],
    });
    const el = await render(<AssistantMessageView message={message} />);
    expect(el.querySelector('[data-goal-strip]')).not.toBeNull();
    expect(body(el).includes('the answer')).toBe(shown);
  });

  // What an orchestration leaves: the plan, its steps, the Codex step's own reply and command,
  // and Claude's synthesis as the content.
  const orchestration = (isStreaming: boolean) =>
    assistant({
      cliId: 'claude',
      content: isStreaming ? 'README.md written by the step.' : 'Synthesis: the readme is in place.',
      isStreaming,
      blocks: [
        {
          kind: 'orchestrationPlan',
          title: 'Auto orchestration',
          goal: 'Write the readme',
          status: 'completed',
        },
        {
          kind: 'orchestrationStep',
          stepId: 'step-1',
          owner: 'codex',
          title: 'Write README.md',
          status: 'completed',
          summary: 'Codex step completed.',
          result: 'README.md written by the step.',
        },
        {
          kind: 'command',
          label: 'Run',
          command: 'echo hello > README.md',
          status: 'completed',
          exitCode: 0,
        },
        { kind: 'text', text: 'README.md written by the step.', format: 'markdown' },
      ],
    });

  it('shows the synthesis of a finished orchestration under its plan and steps', async () => {
    const text = body(await render(<AssistantMessageView message={orchestration(false)} />));
    const answer = text.indexOf('Synthesis: the readme is in place.');
    expect(answer).toBeGreaterThan(text.lastIndexOf('README.md written by the step.'));
    expect(answer).toBeGreaterThan(text.indexOf('Write README.md'));
  });

  it('does not repeat a streaming step reply after the blocks', async () => {
    const text = body(await render(<AssistantMessageView message={orchestration(true)} />));
    expect(text.split('README.md written by the step.').length - 1).toBe(1);
  });

  it.each([
    ['whose content is its error', 'stream disconnected'],
    ['that streamed text before its error', 'Partial reply'],
  ])('shows a failed turn %s, its error once', async (_name, content) => {
    const error = 'stream disconnected';
    const message = assistant({
      content,
      exitCode: 1,
      contentFormat: 'log',
      blocks: [{ kind: 'status', level: 'error', text: error }],
    });
    const text = body(await render(<AssistantMessageView message={message} />));
    expect(text.split(error).length - 1).toBe(1);
    expect(text.includes(content)).toBe(true);
  });
});

describe('user bubble', () => {
  it('with only an image shows the thumbnail and no bubble or copy', async () => {
    const message: ChatMessage = {
      id: 'u1',
      role: 'user',
      cliId: 'claude',
      timestamp: '2026-01-01T10:05:00.000Z',
      content: '  ',
      isStreaming: false,
      attachments: [
        { id: 'a', kind: 'image', fileName: 'x.png', source: 'data:image/png;base64,AA' } as never,
      ],
    };
    const el = await render(<UserMessageBubble message={message} onCopy={() => true} />);
    expect(el.querySelector('img')?.getAttribute('src')).toBe('data:image/png;base64,AA');
    expect(el.querySelector('[data-chat-searchable-content]')).toBeNull();
    expect(el.textContent).not.toContain('Copy');
  });
});

describe('links', () => {
  it.each([
    ['https://example.com/a', 1],
    ['mailto:a@example.com', 0],
    ['javascript:alert(1)', 0],
  ])('a click on %s goes to the system browser %i times', async (href, calls) => {
    const invoke = vi.fn(async () => ({ opened: true }));
    (window as unknown as Record<string, unknown>).__QUARROW_SHELL__ = { invoke };
    const el = await render(<ContentRenderer content={`see [it](${href})`} contentFormat="markdown" />);
    const link = el.querySelector('a');
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    await act(async () => link?.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(invoke.mock.calls.filter((c) => (c as unknown[])[0] === 'open_external_url')).toHaveLength(calls);
    delete (window as unknown as Record<string, unknown>).__QUARROW_SHELL__;
  });
});

describe('headings', () => {
  it('draw larger and bolder than body text, each level at most as large as the one above', async () => {
    const el = await render(
      <ContentRenderer content={'# One\n\n## Two\n\n### Three\n\nbody text'} contentFormat="markdown" />,
    );
    const size = (cls: string) => ['text-xl', 'text-lg', 'text-base', 'text-sm'].indexOf(cls);
    const levels = ['h1', 'h2', 'h3'].map((tag) => el.querySelector(tag));
    expect(levels.map((h) => h?.textContent)).toEqual(['One', 'Two', 'Three']);
    for (const h of levels) expect(h?.className).toContain('font-semibold');
    const sizes = levels.map((h) => size(h?.className.split(' ').find((c) => c.startsWith('text-')) ?? ''));
    expect(sizes).toEqual([...sizes].sort((a, b) => a - b));
    expect(sizes.every((s) => s >= 0 && s < size('text-sm'))).toBe(true);
  });
});
