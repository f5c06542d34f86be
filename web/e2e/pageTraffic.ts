// When a page has settled: everything it asked (bridge calls on its socket, HTTP requests such as
// its lazy parts) answered and drawn, and nothing new asked meanwhile. A quiet spell of fixed
// length stands for that only on an idle machine: under load an answer comes after it.

import type { Page } from 'playwright-core';

function frameField(payload: string | Buffer, field: string): unknown {
  try {
    const msg: unknown = JSON.parse(payload.toString());
    return msg && typeof msg === 'object' ? (msg as Record<string, unknown>)[field] : undefined;
  } catch {
    return undefined;
  }
}

export class PageTraffic {
  private asked = 0;
  private open = 0;

  /** Counts from now on: made before the page loads what is to be waited for. */
  constructor(page: Page) {
    page.on('request', (request) => {
      if (request.resourceType() === 'websocket') return;
      this.asked++;
      this.open++;
    });
    const ended = () => void this.open--;
    page.on('requestfinished', ended);
    page.on('requestfailed', ended);
    page.on('websocket', (socket) => {
      const waiting = new Set<unknown>();
      socket.on('framesent', ({ payload }) => {
        if (frameField(payload, 'cmd') === undefined) return;
        const id = frameField(payload, 'id');
        if (id === undefined || waiting.has(id)) return;
        waiting.add(id);
        this.asked++;
        this.open++;
      });
      socket.on('framereceived', ({ payload }) => {
        if (frameField(payload, 'event') !== undefined) return;
        if (waiting.delete(frameField(payload, 'id'))) this.open--;
      });
      socket.on('close', () => {
        this.open -= waiting.size;
        waiting.clear();
      });
    });
  }

  /**
   * `read` of the page once it settled; after `limitMs` without settling, the last read (a page
   * that polls forever is judged on what it shows).
   */
  async settled<T>(page: Page, read: () => Promise<T>, limitMs = 15000): Promise<T> {
    const until = Date.now() + limitMs;
    const drawn = () =>
      page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    let last = await read();
    while (Date.now() < until) {
      if (this.open > 0) {
        await new Promise((r) => setTimeout(r, 50));
        continue;
      }
      const asked = this.asked;
      await drawn();
      const before = JSON.stringify(await read());
      await drawn();
      const now = await read();
      if (this.open === 0 && this.asked === asked && JSON.stringify(now) === before) return now;
      last = now;
    }
    return last;
  }
}
