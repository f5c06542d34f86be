// Chromium driven over its DevTools pipe with nothing but page creation and Runtime.evaluate.
// Playwright turns on the Network domain in every page it controls, and with it Chromium copies
// each WebSocket frame to the DevTools client; a page no client watches is what a user has.

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const STEP_LIMIT_MS = 120000;

/** A headless Chromium on a private profile; `close` ends it and removes the profile. */
export async function launchBare(executablePath, args) {
  const profile = mkdtempSync(join(tmpdir(), 'quarrow-bench-chromium-'));
  const child = spawn(
    executablePath,
    [...args, '--headless', '--remote-debugging-pipe', `--user-data-dir=${profile}`, 'about:blank'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] },
  );
  const [, , , toBrowser, fromBrowser] = child.stdio;
  const waiting = new Map();
  let nextId = 1;
  let buffer = '';
  fromBrowser.setEncoding('utf8');
  fromBrowser.on('data', (chunk) => {
    buffer += chunk;
    for (let end = buffer.indexOf('\0'); end >= 0; end = buffer.indexOf('\0')) {
      const message = JSON.parse(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      const call = waiting.get(message.id);
      if (!call) continue;
      waiting.delete(message.id);
      if (message.error) call.reject(new Error(message.error.message));
      else call.resolve(message.result);
    }
  });
  const exited = new Promise((r) => child.once('exit', r));
  exited.then(() => {
    for (const call of waiting.values()) call.reject(new Error('chromium exited'));
    waiting.clear();
  });

  function send(method, params = {}, sessionId) {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        waiting.delete(id);
        reject(new Error(`${method}: no answer within ${STEP_LIMIT_MS} ms`));
      }, STEP_LIMIT_MS);
      waiting.set(id, {
        resolve: (v) => (clearTimeout(timer), resolve(v)),
        reject: (e) => (clearTimeout(timer), reject(e)),
      });
      toBrowser.write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    });
  }

  await send('Browser.getVersion');
  return {
    /** A page at `url`; `evaluate(fn, arg)` runs `fn(arg)` in it and answers its awaited value. */
    async newPage(url) {
      const { targetId } = await send('Target.createTarget', { url });
      const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
      const page = {
        /** Runs `expression` in the page and answers its awaited value. */
        async run(expression) {
          const { result, exceptionDetails } = await send(
            'Runtime.evaluate',
            { expression, awaitPromise: true, returnByValue: true },
            sessionId,
          );
          if (exceptionDetails)
            throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
          return result.value;
        },
        evaluate: (fn, arg) => page.run(`(${fn.toString()})(${JSON.stringify(arg ?? null)})`),
        /** Polls `fn(arg)` until it answers true; a page still loading may refuse the call. */
        async waitFor(fn, arg) {
          const deadline = Date.now() + STEP_LIMIT_MS;
          for (;;) {
            const ok = await page.evaluate(fn, arg).catch(() => false);
            if (ok) return;
            if (Date.now() > deadline) throw new Error(`the page never answered ${fn}`);
            await new Promise((r) => setTimeout(r, 50));
          }
        },
        close: () => send('Target.closeTarget', { targetId }),
      };
      return page;
    },
    async close() {
      if (child.exitCode === null) {
        send('Browser.close').catch(() => {});
        const killer = setTimeout(() => child.kill('SIGKILL'), 10000);
        await exited;
        clearTimeout(killer);
      }
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
