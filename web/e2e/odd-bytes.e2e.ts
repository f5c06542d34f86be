// A Claude turn in Chromium against a real `quarrow --headless` whose stand-in CLI prints a
// stream-json line holding a byte that is not UTF-8: the page keeps its socket, the done event
// arrives and the message finishes with the warning the line earned.

import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Quarrow, invoke, shownWorkbench } from './harness';
import { seedTerminalState } from './seed';

let q: Quarrow;

interface StoredSession {
  messages: {
    role: string;
    content: string;
    isStreaming: boolean;
    blocks?: { kind: string; level?: string; text?: string }[] | null;
  }[];
}

beforeAll(async () => {
  q = new Quarrow();
  const bin = join(q.root, 'bin');
  mkdirSync(bin);
  writeFileSync(
    join(bin, 'claude'),
    [
      '#!/bin/sh',
      'case "$1" in --version) echo "2.1.0 (Claude Code)"; exit 0;; esac',
      'IFS= read -r message',
      `printf '%s\\n' '{"type":"system","subtype":"init","session_id":"s-ff"}'`,
      `printf '{"type":"assistant","note":"\\377"}\\n'`,
      `printf '%s\\n' '{"type":"result","subtype":"success","is_error":false,"session_id":"s-ff","result":"Hi from the stand-in"}'`,
      '',
    ].join('\n'),
  );
  chmodSync(join(bin, 'claude'), 0o755);
  q.env.PATH = `${bin}:${q.env.PATH ?? ''}`;
  const root = join(q.root, 'api');
  mkdirSync(root);
  const ws = { id: 'ws-api', name: 'api', rootPath: root };
  await seedTerminalState(
    q,
    [ws],
    [{ id: 'tab-claude', title: 'claude', workspaceId: ws.id, selectedCli: 'claude' }],
  );
  await q.start();
});

afterAll(async () => {
  await q?.stop();
});

describe('a CLI line that is not UTF-8', () => {
  it('reaches the page as text and the turn finishes', async () => {
    const { page, pageErrors } = await q.open();
    await shownWorkbench(page);
    const box = page.getByRole('combobox', { name: '输入提示词' });
    await box.fill('say hi');
    await box.press('Enter');
    await page.getByText('Hi from the stand-in').waitFor({ timeout: 30000 });

    // The page stores the finished message only once the done event came over the socket.
    await expect
      .poll(
        async () => {
          const stored = await invoke<StoredSession>(page, 'load_terminal_session', {
            terminalTabId: 'tab-claude',
          });
          const reply = stored.messages.find((m) => m.role === 'assistant');
          return [reply?.isStreaming, reply?.content];
        },
        { timeout: 20000 },
      )
      .toEqual([false, 'Hi from the stand-in']);
    const stored = await invoke<StoredSession>(page, 'load_terminal_session', {
      terminalTabId: 'tab-claude',
    });
    const warning = stored.messages
      .find((m) => m.role === 'assistant')
      ?.blocks?.find((b) => b.kind === 'status' && b.level === 'warning');
    expect(warning?.text).toContain('Claude stream-json emitted 1 unparsed line(s).');
    expect(warning?.text).toContain('"note":"\uFFFD"');
    expect(pageErrors).toEqual([]);
  });
});
