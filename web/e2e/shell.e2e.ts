// Drives Debian's Chromium against a real `quarrow --headless`: the page is served by the native
// side, reaches it through the bridge, receives its events, and keeps its workbench across a reload.

import { randomBytes } from 'node:crypto';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { deflateSync } from 'node:zlib';
import { mkdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Quarrow, installProvenSocket, invoke, shownWorkbench, type Shell } from './harness';
import { seedWorkspace } from './seed';

let q: Quarrow;

// A PNG of random pixels, so it stays as large as its pixels: `side` × `side`, RGBA.
function noisePng(side: number): Buffer {
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (data: Buffer) => {
    let c = 0xffffffff;
    for (const byte of data) c = table[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type: string, data: Buffer) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'ascii');
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = randomBytes(side * (side * 4 + 1));
  for (let i = 0; i < rows.length; i += side * 4 + 1) rows[i] = 0; // each row unfiltered
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 1 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

beforeAll(async () => {
  q = new Quarrow();
  await q.start();
});

afterAll(async () => {
  await q?.stop();
});

describe('page in a real quarrow --headless', () => {
  it('lands on the terminal route with bundled fonts and no policy violations', async () => {
    const { page, consoleErrors } = await q.open();
    await page.waitForURL(/\/terminal$/);
    // The frames hold no text yet, so load the faces explicitly; a blocked or missing font file
    // leaves no loaded face.
    const loaded = await page.evaluate(async () => {
      const faces = [
        ...(await document.fonts.load('600 16px Inter')),
        ...(await document.fonts.load('16px "JetBrains Mono"')),
      ];
      return faces.map((f) => `${f.family} ${f.weight} ${f.status}`);
    });
    expect(loaded).toEqual(['Inter 600 loaded', 'JetBrains Mono 400 loaded']);
    expect(consoleErrors.filter((e) => /Content Security Policy|Refused to/i.test(e))).toEqual([]);
  });

  it('explains a second use of the launch address, and a page without access says it is not connected', async () => {
    const { context } = await q.open();
    const again = await context.newPage();
    const response = await again.goto(q.url);
    expect(response?.status()).toBe(403);
    expect(await again.locator('h1').textContent()).toBe('这个 Quarrow 地址已用过');
    expect(await again.textContent('body')).toContain('quarrow --browser');
    await again.close();

    // Another browser profile holds no access: the page loads, and says why nothing works.
    const stranger = await q.stranger();
    try {
      const other = await stranger.newPage();
      await other.goto(q.origin + '/terminal');
      const notice = other.locator('[data-connection-notice="refused"]');
      await notice.waitFor();
      expect(await notice.textContent()).toContain('Quarrow 未连接');
    } finally {
      await stranger.close();
    }
  });

  it('reads a frame with a lone surrogate (as U+FFFD), answers one nested too deep with an error, and lives on', async () => {
    const { page } = await q.open();
    const [kind] = await page.evaluate(() =>
      (window.__QUARROW_SHELL__ as Shell).invoke('get_storage_info', { cut: 'half \ud83d' }).then(
        (v) => ['ok', v],
        (e: unknown) => ['err', String(e)],
      ),
    );
    expect(kind).toBe('ok');
    // A raw frame 100,000 levels deep, as no JSON writer of the page would build it.
    await page.evaluate(installProvenSocket);
    const answer = await page.evaluate(async () => {
      const { ws } = await (
        window as unknown as { __quarrowProvenSocket(): Promise<{ ws: WebSocket }> }
      ).__quarrowProvenSocket();
      return new Promise<string>((resolve) => {
        ws.onmessage = (m) => {
          const text = String(m.data);
          if (text.includes('"deep"')) {
            ws.close();
            resolve(text);
          }
        };
        ws.send(
          '{"id":"deep","cmd":"get_storage_info","args":' + '['.repeat(100000) + ']'.repeat(100000) + '}',
        );
      });
    });
    expect(JSON.parse(answer)).toMatchObject({ id: 'deep' });
    expect(JSON.parse(answer).error).toContain('recursion limit exceeded');
    expect(q.exitCode).toBeNull();
    expect(await invoke<Record<string, unknown>>(page, 'get_storage_info')).toHaveProperty('dataDir');
  });

  it('leaves nothing a server on another port of its address could use, and refuses a replayed handshake', async () => {
    const { page, context } = await q.open();
    const held = () => page.evaluate(() => localStorage.getItem('quarrow.pageCredential') ?? '');
    // The page's own socket is proven and kept what it was given.
    expect(JSON.parse(await held())).toMatchObject({ id: expect.any(String), key: expect.any(String) });
    const seen: string[] = [];
    const spy = createServer((req, res) => {
      seen.push(JSON.stringify([req.url, req.headers]));
      res.setHeader('Connection', 'close');
      res.setHeader('Content-Type', 'text/html');
      // What a page of this origin could read of Quarrow's storage, sent back here.
      res.end("<script>fetch('/report?' + encodeURIComponent(JSON.stringify(localStorage)))</script>");
    });
    const address = new URL(q.origin).hostname;
    await new Promise<void>((r) => spy.listen(0, address, r));
    const port = (spy.address() as AddressInfo).port;
    try {
      const other = await context.newPage();
      for (const path of ['/', '/__quarrow/ipc', '/__quarrow/asset/x']) {
        const reported = other.waitForRequest(/\/report\?/);
        await other.goto(`http://${address}:${port}${path}`);
        await reported;
      }
      await other.close();
    } finally {
      spy.closeAllConnections(); // a browser keeps its connections open
      await new Promise((r) => spy.close(r));
    }
    expect(seen.length).toBeGreaterThanOrEqual(6);
    const credential = JSON.parse(await held()) as { id: string; key: string };
    for (const request of seen) {
      expect(request).not.toContain(credential.key);
      expect(request).not.toContain(credential.id);
      expect(request).not.toContain('"cookie"');
    }

    // A handshake recorded whole and played again: the credential is spent and the nonce stale.
    await page.evaluate(installProvenSocket);
    const replayed = await page.evaluate(async () => {
      const { ws, sent } = await (
        window as unknown as { __quarrowProvenSocket(): Promise<{ ws: WebSocket; sent: string[] }> }
      ).__quarrowProvenSocket();
      ws.close();
      const again = new WebSocket(`ws://${location.host}/__quarrow/ipc`);
      const heard: string[] = [];
      await new Promise((resolve) => {
        again.onopen = () => sent.forEach((frame) => again.send(frame));
        again.onmessage = (m) => heard.push(String(m.data));
        again.onclose = resolve;
      });
      return heard;
    });
    expect(replayed.map((frame) => Object.keys(JSON.parse(frame) as object))).toEqual([['refused']]);
    // The page itself still holds its access.
    expect(await invoke<Record<string, unknown>>(page, 'get_storage_info')).toHaveProperty('dataDir');
  });

  it('invokes get_storage_info through the bridge', async () => {
    const { page } = await q.open();
    const info = await invoke<Record<string, unknown>>(page, 'get_storage_info');
    expect(info).toMatchObject({
      dataDir: join(q.root, 'data'),
      dataDirOverrideEnv: 'QUARROW_DATA_DIR',
      dataDirOverrideActive: true,
    });
    expect(String(info.terminalDbPath)).toMatch(/terminal-state\.db$/);
  });

  it('receives an "app-state" event', async () => {
    const { page } = await q.open();
    const payload = await page.evaluate(async () => {
      const shell = window.__QUARROW_SHELL__ as Shell;
      let deliver: (payload: unknown) => void = () => {};
      const received = new Promise<unknown>((r) => (deliver = r));
      // The listener is registered before the command that emits the event.
      const off = await shell.listen('app-state', (payload) => deliver(payload));
      await shell.invoke('load_app_state', {});
      const value = await received;
      off();
      return value;
    });
    expect(payload).toHaveProperty('workspace');
  });

  it('seeds its workspace and tab, saves them, and shows them again from the store after a reload', async () => {
    const { page, consoleErrors, pageErrors } = await q.open();
    const first = await shownWorkbench(page);
    expect(first.tabId).toMatch(/^tab-/);
    await expect
      .poll(async () => {
        const stored = await invoke<{ terminalTabs: { id: string }[] }>(page, 'load_terminal_state');
        return stored.terminalTabs.map((t) => t.id);
      })
      .toEqual([first.tabId]);
    await page.reload();
    await page.waitForFunction(() => window.__QUARROW_SHELL__ !== undefined);
    expect(await shownWorkbench(page)).toEqual(first);
    const stored = await invoke<{ workspaces: { id: string }[]; activeTerminalTabId: string }>(
      page,
      'load_terminal_state',
    );
    expect(stored.workspaces.map((w) => w.id)).toEqual([first.workspaceId]);
    expect(stored.activeTerminalTabId).toBe(first.tabId);
    // The seeded conversation reached the native store through the chat-record queue.
    const session = await invoke<{ messages: { role: string; content: string }[] } | null>(
      page,
      'load_terminal_session',
      { terminalTabId: first.tabId },
    );
    expect(session?.messages.map((m) => m.role)).toEqual(['system']);
    expect(session?.messages[0].content).toMatch(
      /^Session started for .+\. Open a folder, choose a CLI, and send a prompt\.$/,
    );
    // Start-up ran to its end both times: nothing the page started failed unhandled, and the native
    // store took every save and chat record ("[quarrow] " lines are persistence failures).
    expect(pageErrors).toEqual([]);
    expect(consoleErrors.filter((e) => e.startsWith('[quarrow] '))).toEqual([]);
  });

  it('shows a 5 MiB image of a saved local workspace through the asset route', async () => {
    const { page } = await q.open();
    const project = join(q.root, 'project');
    mkdirSync(project, { recursive: true });
    const image = join(project, 'big.png');
    writeFileSync(image, noisePng(1200));
    expect(statSync(image).size).toBeGreaterThan(5 * 1024 * 1024);
    const stored = await invoke<{
      workspaces: unknown[];
      terminalTabs: unknown[];
      activeTerminalTabId: string;
    }>(page, 'load_terminal_state');
    const workspace = seedWorkspace({ id: 'ws-images', name: 'project', rootPath: project });
    await invoke(page, 'save_terminal_state', {
      state: { ...stored, workspaces: [...stored.workspaces, workspace], chatSessions: {} },
    });
    const size = await page.evaluate(
      (path) =>
        new Promise<number[]>((resolve) => {
          const img = new Image();
          img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
          img.onerror = () => resolve([0, 0]);
          img.src = (
            window.__QUARROW_SHELL__ as unknown as { convertFileSrc(p: string): string }
          ).convertFileSrc(path);
        }),
      image,
    );
    expect(size).toEqual([1200, 1200]);
  });
});
