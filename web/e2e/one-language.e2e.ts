// The page speaks Chinese: on every route, with its panels, drawer and dock open, each visible
// text is Chinese, one of the texts the design fixes in English, a name, or the user's own data.
// Seen in Chromium against a real `quarrow --headless` on a git repository.

import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { englishLeft, type ShownText } from './fixedTexts';
import { Quarrow, shownWorkbench } from './harness';
import { PageTraffic } from './pageTraffic';
import { ROUTES } from './routes';
import { seedMessage, seedSession, seedTerminalState } from './seed';

let q: Quarrow;
let repo: string;

beforeAll(async () => {
  q = new Quarrow();
  // The user's own names are of no language; these are the ones the sweep tells apart.
  repo = join(q.root, 'home', 'shuku');
  mkdirSync(repo, { recursive: true });
  const git = (...args: string[]) => execFileSync('git', args, { cwd: repo, env: q.env });
  git('init', '-q', '-b', 'zhu');
  git('config', 'user.name', 'Zhang');
  git('config', 'user.email', 'zhang@example.invalid');
  writeFileSync(join(repo, 'wenjian.txt'), 'yi\n');
  git('add', '.');
  git('commit', '-q', '-m', '第一次提交');
  writeFileSync(join(repo, 'wenjian.txt'), 'yi\ner\n');
  const ws = { id: 'ws-shuku', name: 'shuku', rootPath: repo, branch: 'zhu' };
  const tab = { id: 'tab-shuku', title: 'shuku', workspaceId: ws.id };
  await seedTerminalState(q, [ws], [tab]);
  // A message of each role, so the activity view shows every title it has.
  await q.seed('append_chat_messages', {
    request: {
      seeds: [
        seedSession(tab, ws, [
          seedMessage({ id: 'msg-wen', role: 'user', cliId: 'codex', content: '看看这个仓库' }),
          seedMessage({ id: 'msg-da', role: 'assistant', cliId: 'codex', content: '好的' }),
          seedMessage({ id: 'msg-xi', role: 'system', content: '会话已恢复' }),
        ]),
      ],
    },
  });
  await q.start();
});

afterAll(async () => {
  await q?.stop();
});

/** Every text a user sees now: text nodes of shown elements, placeholders and tooltips. */
function shownTexts(page: Page): Promise<ShownText[]> {
  return page.evaluate(() => {
    const out: { text: string; where: string }[] = [];
    const where = (el: Element) => {
      const id = el.closest('[data-route-frame], [data-frame], [data-terminal-dock], [role="dialog"]');
      return `${el.tagName.toLowerCase()} in ${id?.getAttribute('data-route-frame') ?? id?.getAttribute('data-frame') ?? id?.tagName.toLowerCase() ?? 'page'}`;
    };
    const shown = (el: Element) => {
      const r = el.getBoundingClientRect();
      return (
        r.width > 0 && r.height > 0 && el.checkVisibility({ visibilityProperty: true, opacityProperty: true })
      );
    };
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const parent = node.parentElement;
      const text = node.textContent?.trim() ?? '';
      if (!parent || !text || parent.closest('script, style, .xterm, .cm-content')) continue;
      if (parent.closest('.sr-only') ? !shown(parent.closest('.sr-only')!.parentElement!) : !shown(parent))
        continue;
      out.push({ text, where: where(parent) });
    }
    for (const el of Array.from(document.querySelectorAll('[placeholder], [title], [aria-label]'))) {
      if (!shown(el)) continue;
      for (const attr of ['placeholder', 'title', 'aria-label']) {
        const text = el.getAttribute(attr)?.trim();
        if (text) out.push({ text, where: `${where(el)} ${attr}` });
      }
    }
    return out;
  });
}

const USER_DATA = ['shuku', 'wenjian', 'zhu', 'Zhang', 'yi', 'er', 'meiyou', 'xiangdui', 'lujing'];

describe('the page in one language', () => {
  it('tells the English of its own from fixed texts, names and what only looks like words', () => {
    const cases: [string, string[]][] = [
      ['Git workbench', ['workbench']],
      // A fixed text counts only as whole words: "ab" hides no "Lab".
      ['Lab ab', ['Lab']],
      ['Search commits now', ['now']],
      ['Changed Files 3 files · +1 / -0', []],
      ['12m ago · server.example.com · sk-... · gpt-4.1-mini · --model · 3f2a9c1', []],
      // A commit id that starts with a fixed text is still an id.
      ['ab5af43 · abc1234', []],
      ['Close 终端 1', []],
      ['工作区目录 /home/x 已不存在', []],
      ['Folder does not exist: /home/x', ['Folder', 'does', 'not', 'exist']],
    ];
    for (const [text, left] of cases) expect(englishLeft(text), text).toEqual(left);
  });

  it('shows no English of its own on any route', async () => {
    const { page } = await q.open();
    const traffic = new PageTraffic(page);
    await shownWorkbench(page);
    const found = new Set<string>();
    const sweep = async (label: string) => {
      for (const shown of await traffic.settled(page, () => shownTexts(page)))
        for (const word of englishLeft(shown.text, USER_DATA))
          found.add(`${label} ${shown.where}: "${word}" in "${shown.text.slice(0, 120)}"`);
    };
    for (const route of ROUTES) {
      await page.goto(q.origin + route);
      await page.locator('[data-route-frame]').first().waitFor({ timeout: 20000 });
      await sweep(route);
    }
    // The terminal page's panels, its dock and the git drawer.
    await page.goto(q.origin + '/terminal');
    await shownWorkbench(page);
    const expand = page.getByRole('button', { name: '展开右侧边栏' });
    if (await expand.count()) await expand.click();
    for (const mode of ['Activity', 'Radar', 'Git', 'Files', 'Search']) {
      await page.getByRole('button', { name: mode, exact: true }).click();
      await page.locator(`[data-workspace-right-panel="${mode.toLowerCase()}"]`).waitFor();
      await sweep(`/terminal ${mode}`);
    }
    await page.getByRole('button', { name: '打开终端面板' }).click();
    await page.locator('[data-terminal-dock]').waitFor();
    await sweep('/terminal dock');
    await page.getByRole('button', { name: '设置', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Git' }).click();
    await page.locator('[data-frame="git-drawer"]').waitFor();
    await sweep('/terminal git drawer');
    await page.keyboard.press('Escape');
    await page.locator('[data-frame="git-drawer"]').waitFor({ state: 'detached' });

    // The folder dialog and the native side's refusals in it.
    await page.getByRole('button', { name: '打开目录' }).click();
    const dialog = page.getByRole('dialog', { name: '打开目录' });
    for (const typed of [join(q.root, 'home', 'meiyou'), join(repo, 'wenjian.txt'), 'xiangdui/lujing']) {
      await dialog.getByLabel('目录路径').fill(typed);
      await dialog.getByRole('button', { name: '打开', exact: true }).click();
      await expect.poll(() => dialog.getByRole('alert').textContent()).toContain(typed);
      await sweep(`the folder dialog on ${typed}`);
    }
    expect([...found].sort()).toEqual([]);
  });
});
