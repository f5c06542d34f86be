// A page whose renderer dies mid-test, in the run's shared Chromium: the run prints why (the
// renderer's last words among them) and the test runs once more, which then passes.

import { describe, expect, it } from 'vitest';
import { newContext } from './harness';
import { lostPages } from './lostPages';

describe('a test whose page loses its renderer', () => {
  it('runs once more, the reason printed', async ({ task }) => {
    const page = await (await newContext()).newPage();
    await page.setContent('<p>shown</p>');
    if ((task.result?.retryCount ?? 0) === 0) {
      // The renderer's own crash, as the machine's would end it.
      await page.goto('chrome://crash').catch(() => {});
      await page.locator('p').count();
      throw new Error('the crashed page still answered');
    }
    expect(lostPages).toHaveLength(1);
    expect(lostPages[0]).toContain('"runs once more, the reason printed" lost its renderer');
    expect(lostPages[0]).toMatch(/killed .*for (want of )?memory meanwhile/);
    expect(lostPages[0]).toContain('Intentionally crashing');
    expect(await page.locator('p').count()).toBe(1);
  });
});
