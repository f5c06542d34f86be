// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import type { ChatMessageBlock } from '../../lib/bridge/types';
import { BlockList } from './BlockList';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let container: HTMLDivElement;

async function render(blocks: ChatMessageBlock[]) {
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () => root?.render(<BlockList blocks={blocks} streaming={false} onDecision={() => {}} />));
  return container;
}

afterEach(() => {
  act(() => root?.unmount());
  container.remove();
});

// Every element whose own text is exactly `text`.
const withText = (el: HTMLElement, text: string) =>
  [...el.querySelectorAll('*')].filter((e) => e.textContent === text && e.children.length === 0);

describe('what the cards say', () => {
  it('a tool named by its command shows the command as the CLI gave it', async () => {
    const el = await render([
      { kind: 'tool', tool: 'echo Probe-Ran > probe.txt', source: 'execute', status: 'completed' },
    ]);
    const name = withText(el, 'echo Probe-Ran > probe.txt');
    expect(name).toHaveLength(1);
    expect(name[0].className).not.toMatch(/\buppercase\b/);
  });

  it.each([
    [
      'a command waiting for the user',
      { kind: 'command', command: 'ls', status: 'awaiting_approval' },
      'Awaiting Approval',
    ],
    ['a tool stopped by the user', { kind: 'tool', tool: 'shell', status: 'interrupted' }, 'interrupted'],
  ])('%s shows that state', async (_name, block, pill) => {
    const el = await render([block as ChatMessageBlock]);
    expect(withText(el, pill)).toHaveLength(1);
    expect(el.textContent).not.toMatch(/running|completed/i);
  });

  it.each([
    ['approved', 'Approved'],
    ['approvedAlways', 'Approved for this tab'],
    ['denied', 'Denied'],
  ])('an answered approval (%s) still says what it asked about', async (state, pill) => {
    const el = await render([
      {
        kind: 'approvalRequest',
        requestId: 'm1:0',
        toolName: 'commandExecution',
        title: 'Codex wants to run a command',
        summary: 'Command: touch a',
        state,
      },
    ]);
    expect(el.textContent).toContain('Codex wants to run a command');
    expect(el.textContent).toContain('Command: touch a');
    expect(el.textContent).not.toContain('commandExecution');
    expect(withText(el, pill)).toHaveLength(1);
    expect(el.querySelectorAll('button')).toHaveLength(0);
  });

  it('an MCP server asking before its tool runs waits on a card, one line per thing it asks about', async () => {
    const el = await render([
      {
        kind: 'approvalRequest',
        requestId: 'm1:0',
        toolName: 'mcpElicitation',
        provider: 'codex',
        title: 'An MCP server asks for your decision',
        description: 'Allow the notes MCP server to run tool "write_note"?',
        summary: 'Server: notes\nTool: write_note\nname: a.txt',
        persistentLabel: 'Yes, for this tab',
        state: 'pending',
      },
    ]);
    expect(el.textContent).toContain('Allow the notes MCP server to run tool "write_note"?');
    const summary = withText(el, 'Server: notes\nTool: write_note\nname: a.txt');
    expect(summary).toHaveLength(1);
    expect(summary[0].className).toMatch(/\bwhitespace-pre-wrap\b/);
    expect([...el.querySelectorAll('button')].map((b) => b.textContent)).toEqual([
      'Yes',
      'Yes, for this tab',
      'No',
    ]);
  });
});
