// When a route has settled: every call it made to Quarrow answered, every file it fetched arrived,
// nothing moving, and a frame drawn after that started nothing new. A condition, not a pause: on a
// loaded machine a load may answer seconds late, and a check made before it would judge a route
// half drawn.

import { expect } from 'vitest';
import type { Page, Request, WebSocket } from 'playwright-core';

type Frame = { id?: unknown; cmd?: unknown; result?: unknown; error?: unknown; welcome?: unknown };

function parsed(payload: string | Buffer): Frame | null {
  try {
    const frame: unknown = JSON.parse(String(payload));
    return frame && typeof frame === 'object' ? (frame as Frame) : null;
  } catch {
    return null;
  }
}

/** Starts watching `page` (before the navigations it is to judge); `settled()` waits for rest. */
export function watchSettling(page: Page): { settled(): Promise<void> } {
  // Per open socket: whether its handshake ended (calls wait for it unsent), and its calls unanswered.
  const sockets = new Map<WebSocket, { welcomed: boolean; unanswered: Set<number> }>();
  const fetching = new Set<Request>();
  let started = 0;
  page.on('websocket', (ws) => {
    const socket = { welcomed: false, unanswered: new Set<number>() };
    sockets.set(ws, socket);
    ws.on('framesent', ({ payload }) => {
      const frame = parsed(payload);
      if (frame && typeof frame.id === 'number' && typeof frame.cmd === 'string') {
        socket.unanswered.add(frame.id);
        started++;
      }
    });
    ws.on('framereceived', ({ payload }) => {
      const frame = parsed(payload);
      if (!frame) return;
      if (frame.welcome !== undefined) socket.welcomed = true;
      if (typeof frame.id === 'number' && ('result' in frame || 'error' in frame))
        socket.unanswered.delete(frame.id);
    });
    ws.on('close', () => sockets.delete(ws));
  });
  page.on('request', (request) => {
    fetching.add(request);
    started++;
  });
  const arrived = (request: Request) => fetching.delete(request);
  page.on('requestfinished', arrived);
  page.on('requestfailed', arrived);

  const busy = () =>
    fetching.size > 0 ||
    sockets.size === 0 ||
    Array.from(sockets.values()).some((s) => !s.welcomed || s.unanswered.size > 0);
  // Finite animations and transitions still running, counted after two frames: React has drawn
  // what the last answer brought, and an effect it ran has sent its call by then.
  const movingAfterTwoFrames = () =>
    page.evaluate(
      () =>
        new Promise<number>((done) =>
          requestAnimationFrame(() =>
            requestAnimationFrame(() =>
              done(
                document
                  .getAnimations()
                  .filter(
                    (a) => a.playState === 'running' && a.effect?.getComputedTiming().iterations !== Infinity,
                  ).length,
              ),
            ),
          ),
        ),
    );
  const why = () => {
    const open = Array.from(sockets.values());
    return `still busy: ${fetching.size} fetches, ${open.length} sockets, ${open.filter((s) => !s.welcomed).length} in their handshake, ${open.reduce((n, s) => n + s.unanswered.size, 0)} calls unanswered`;
  };

  return {
    async settled() {
      await expect
        .poll(
          async () => {
            if (busy()) return why();
            const before = started;
            const moving = await movingAfterTwoFrames();
            if (moving > 0) return `${moving} animations running`;
            return started === before && !busy() ? 'settled' : why();
          },
          { timeout: 30000 },
        )
        .toBe('settled');
    },
  };
}
