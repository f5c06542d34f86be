// A page left open on a workspace with three tabs costs nothing while nothing happens: nothing
// moves, and its main thread stays idle. An endless animation would keep Chromium laying out and
// painting every frame (a quarter of a core, measured, for as long as the page is open).

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Quarrow, halfOf, shownWorkbench } from './harness';
import { seedTerminalState } from './seed';

// What a page that animates at rest was seen to cost (216-270 ms of main thread a second) is far
// above this; a page at rest costs well under a millisecond.
const AT_REST_LIMIT_MS_PER_S = 100;
const SAMPLE_MS = 10_000;

let q: Quarrow;

beforeAll(async () => {
  q = new Quarrow();
  const root = join(q.root, 'demo');
  mkdirSync(root);
  await seedTerminalState(
    q,
    [{ id: 'ws-demo', name: 'demo', rootPath: root }],
    ['codex', 'claude', 'gemini'].map((cli, i) => ({
      id: `tab-${i + 1}`,
      title: cli,
      workspaceId: 'ws-demo',
      selectedCli: cli,
    })),
  );
  await q.start();
});

afterAll(async () => {
  await q?.stop();
});

const pause = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

describe('the page at rest', () => {
  it('moves nothing and keeps its main thread idle', async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    await expect.poll(() => page.locator('[data-agent-icon]').count()).toBeGreaterThan(0);
    // Nothing moves once the page has settled: no CSS animation or transition running, no SVG animation.
    const moving = () =>
      page.evaluate(
        () =>
          document.getAnimations().filter((a) => a.playState === 'running').length +
          document.querySelectorAll('animate, animateTransform, animateMotion').length,
      );
    await expect.poll(moving).toBe(0);

    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const taskSeconds = async () => {
      const { metrics } = await cdp.send('Performance.getMetrics');
      return metrics.find((m) => m.name === 'TaskDuration')?.value ?? 0;
    };
    const before = await taskSeconds();
    const started = Date.now();
    await pause(SAMPLE_MS);
    const busyMsPerSecond = (((await taskSeconds()) - before) * 1000) / ((Date.now() - started) / 1000);
    expect(busyMsPerSecond).toBeLessThan(halfOf(AT_REST_LIMIT_MS_PER_S));
    expect(await moving()).toBe(0);
  });
});
