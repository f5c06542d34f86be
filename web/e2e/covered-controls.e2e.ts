// No control of any route of a real `quarrow --headless` is covered by another element, in a plain
// browser and in Quarrow's own window. A file of its own: every route at two widths is the longest
// page check, and it runs beside the others.

import { join } from 'node:path';
import { mkdirSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Quarrow } from './harness';
import { seedTerminalState } from './seed';

let q: Quarrow;

beforeAll(async () => {
  q = new Quarrow();
  const main = join(q.root, 'home', 'main');
  mkdirSync(main, { recursive: true });
  await seedTerminalState(
    q,
    [{ id: 'ws-main', name: 'main', rootPath: main }],
    [{ id: 'T1', title: 'main', workspaceId: 'ws-main' }],
  );
  await q.start();
});

afterAll(async () => {
  await q?.stop();
});

// Every control of a route, hit at its centre and halfway to each corner: what the browser finds
// there must be the control itself (or inside it, or its label). Controls scrolled out of their
// box are left out.
async function coveredControls(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const describe = (el: Element) => {
      const label = el.getAttribute('aria-label') ?? el.getAttribute('title') ?? el.textContent ?? '';
      return `${el.tagName.toLowerCase()} "${label.trim().slice(0, 40)}"`;
    };
    const shown = (el: Element, x: number, y: number) => {
      if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return false;
      for (let a = el.parentElement; a; a = a.parentElement) {
        const style = getComputedStyle(a);
        if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
        const box = a.getBoundingClientRect();
        if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) return false;
      }
      return true;
    };
    const selector =
      'button, a[href], input:not([type="hidden"]), select, textarea, [role="button"], [role="tab"], ' +
      '[role="radio"], [role="switch"], [role="checkbox"], [role="combobox"], [role="separator"]';
    const out: string[] = [];
    for (const el of Array.from(document.querySelectorAll(selector))) {
      const r = el.getBoundingClientRect();
      if (r.width < 4 || r.height < 4) continue;
      const own = getComputedStyle(el);
      if (own.visibility === 'hidden' || own.pointerEvents === 'none' || Number(own.opacity) === 0) continue;
      const label = (el as HTMLInputElement).labels?.[0];
      for (const [fx, fy] of [
        [0.5, 0.5],
        [0.25, 0.25],
        [0.75, 0.25],
        [0.25, 0.75],
        [0.75, 0.75],
      ]) {
        const x = r.left + r.width * fx;
        const y = r.top + r.height * fy;
        if (!shown(el, x, y)) continue;
        const hit = document.elementFromPoint(x, y);
        if (!hit || el === hit || el.contains(hit)) continue;
        if (label && (label === hit || label.contains(hit))) continue;
        out.push(`${describe(el)} under ${describe(hit)}`);
        break;
      }
    }
    return out;
  });
}

const ROUTES = [
  '/terminal',
  '/model-chat',
  '/automation',
  '/automation/workflows',
  '/automation/workflows/new',
  '/automation/jobs/new',
  '/settings/general',
  '/settings/model-providers',
  '/settings/model-providers/new',
  '/settings/session-management',
  ...[
    'agents',
    'prompts',
    'vendors',
    'projects',
    'connections',
    'mcp',
    'hooks',
    'skills',
    'usage',
    'about',
  ].map((section) => `/settings?section=${section}`),
];

describe('the controls of every route', () => {
  // Every route at two widths: several times a plain test's time on a loaded machine.
  it.each([
    ['a browser', false],
    ["Quarrow's own window", true],
  ])(
    'are not covered at 1280 and 1920 pixels wide in %s',
    async (_where, ownWindow) => {
      const { page, context } = await q.open();
      if (ownWindow)
        await context.addInitScript(() =>
          Object.defineProperty(window, '__QUARROW_WINDOW__', { value: true }),
        );
      const covered: string[] = [];
      for (const [width, height] of [
        [1280, 800],
        [1920, 1080],
      ]) {
        await page.setViewportSize({ width, height });
        for (const route of ROUTES) {
          await page.goto(q.origin + route);
          await page.locator('[data-route-frame]').first().waitFor({ timeout: 20000 });
          const controls = await page.locator('[aria-label="关闭窗口"]').count();
          expect(controls, `${route} window controls`).toBe(ownWindow ? 1 : 0);
          // A route settles as its first loads answer and its lazy parts draw: checked once its
          // controls stay where they are, and a cover still there then is a fault.
          const layout = () =>
            page.evaluate(() =>
              Array.from(document.querySelectorAll('button, input, select, textarea, a[href]'))
                .map((el) => {
                  const r = el.getBoundingClientRect();
                  return `${r.x},${r.y},${r.width},${r.height}`;
                })
                .join(' '),
            );
          let before = await layout();
          for (const until = Date.now() + 15000; Date.now() < until;) {
            await page.waitForTimeout(300);
            const now = await layout();
            if (now === before) break;
            before = now;
          }
          for (const cover of await coveredControls(page)) covered.push(`${width} ${route}: ${cover}`);
        }
      }
      expect(covered).toEqual([]);
      // Every route at two widths: several times a plain test's time on a loaded machine.
    },
    240_000,
  );
});
