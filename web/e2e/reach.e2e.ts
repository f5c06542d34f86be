// A page reaches Quarrow wherever its user is (Chromium against a real `quarrow --headless`): through a
// forwarded port, as `ssh -L` from another machine gives it (a plain TCP forward here, on loopback),
// and across a restart of the program, after which a page left open reconnects by itself.

import { createServer, connect, type Server } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Quarrow, answersAgain, invoke, newContext, shownWorkbench } from './harness';
import { seedTerminalState } from './seed';

/** A TCP forward from a port of localhost to `host` ("ADDRESS:PORT"), as `ssh -L` makes one. */
async function forward(host: string): Promise<{ port: number; server: Server }> {
  const colon = host.lastIndexOf(':');
  const server = createServer((client) => {
    const upstream = connect(Number(host.slice(colon + 1)), host.slice(0, colon));
    client.pipe(upstream).pipe(client);
    const end = () => {
      client.destroy();
      upstream.destroy();
    };
    client.on('error', end);
    upstream.on('error', end);
  });
  await new Promise<void>((ready) => server.listen(0, '127.0.0.1', ready));
  const address = server.address();
  return { port: typeof address === 'object' && address ? address.port : 0, server };
}

describe('a page reached through a forwarded port', () => {
  let q: Quarrow;
  let forwarded: { port: number; server: Server } | undefined;

  beforeAll(async () => {
    q = new Quarrow();
    await seedTerminalState(
      q,
      [{ id: 'ws-demo', name: 'demo', rootPath: q.root }],
      [{ id: 'tab-1', title: 'demo', workspaceId: 'ws-demo', selectedCli: 'claude' }],
    );
    await q.start();
    forwarded = await forward(new URL(q.url).host);
  });

  afterAll(async () => {
    forwarded?.server.close();
    await q?.stop();
  });

  it('works, and reconnects by itself when the program starts again', { timeout: 120000 }, async () => {
    const launch = new URL(q.url);
    const context = await newContext();
    const page = await context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`http://localhost:${forwarded?.port}/${launch.search}`);
    await shownWorkbench(page);
    expect(await invoke<unknown[]>(page, 'list_running_turns')).toEqual([]);
    await page.getByRole('combobox', { name: '输入提示词' }).waitFor();

    await q.restart();
    // The page left open finds the program again and shows the workbench, without a new address.
    await answersAgain(page);
    await shownWorkbench(page);
    expect(page.url()).toBe(`http://localhost:${forwarded?.port}/terminal`);
    expect(errors).toEqual([]);
  });
});
