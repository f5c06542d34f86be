// The git drawer over a generated repository of 81,966 commits (git's own count; made with
// `git fast-import` as app/bench/git_views.cpp makes its repositories, with a commit-graph, tags
// and a changed work tree), in Debian's Chromium (one no DevTools client watches) against a real
// `quarrow --headless`:
// 1. from the click on "Git" to the frame that shows the drawer's first history row, against the
//    history command alone through the program's dispatcher (`quarrow-invoke --session`) in the
//    same run (goal: at most 2 times);
// 2. from the first scroll of the open history to the frame that shows its 200th commit, scrolled
//    by a steady wheel (goal: within 2 s), and by a jump of the scroll bar to it.
//
//   node bench/drawer/run.mjs

import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import chromiumArgs from '../../e2e/chromium-args.json' with { type: 'json' };
import {
  CHROMIUM,
  commandAlone,
  entered,
  makeInstall,
  median,
  startQuarrow,
  verdict,
} from '../quarrowInstall.mjs';
import { launchBare } from '../scale/bareChromium.mjs';
import { workbench } from '../scale/fixtures.mjs';

const COMMITS = 81966;
const RUNS = 7;
const WANTED = 200;

/** A repository of `count` commits with long messages, a tag every 1,000 and a changed work tree. */
function generatedRepository(root, count) {
  mkdirSync(root);
  const git = (...args) => execFileSync('git', args, { cwd: root, stdio: ['pipe', 'ignore', 'inherit'] });
  git('init', '-q', '-b', 'main', '.');
  const parts = [];
  for (let i = 0; i < count; i += 1) {
    const who = `Author ${i % 17} <a${i % 17}@example.com>`;
    const message =
      `Change ${i} by the bench\n\nThis change adjusts value ${i} in file f${i % 1000}.txt of the ` +
      'generated tree.\nIts body is long, so the log carries about as much text per commit\nas the ' +
      `history of a real project does, a few hundred bytes.\n\nSigned-off-by: ${who}\n`;
    const when = `${1600000000 + i} +0000`;
    const text = `value ${i}\n`;
    parts.push(
      `commit refs/heads/main\nmark :${i + 1}\nauthor ${who} ${when}\ncommitter Bench <bench@example.com> ${when}\n` +
        `data ${Buffer.byteLength(message)}\n${message}\nM 100644 inline src/f${i % 1000}.txt\n` +
        `data ${text.length}\n${text}\n`,
    );
    if (i % 1000 === 999) parts.push(`reset refs/tags/v${i}\nfrom :${i + 1}\n\n`);
  }
  execFileSync('git', ['fast-import', '--quiet'], { cwd: root, input: parts.join(''), maxBuffer: 1 << 30 });
  git('reset', '-q', '--hard', 'main');
  git('commit-graph', 'write', '--reachable');
  for (let f = 0; f < 30; f += 1)
    execFileSync('sh', ['-c', `echo changed >> src/f${f * 7}.txt`], { cwd: root });
}

/** In the page: opens the drawer from the settings menu; answers the milliseconds to its first history row. */
function openDrawer() {
  const within = (find, ms) =>
    new Promise((resolve, reject) => {
      const deadline = performance.now() + ms;
      const poll = () => {
        const found = find();
        if (found) resolve(found);
        else if (performance.now() > deadline) reject(new Error(`not found: ${find}`));
        else requestAnimationFrame(poll);
      };
      poll();
    });
  const buttons = (selector, text) =>
    [...document.querySelectorAll(selector)].find((b) => b.textContent.trim() === text);
  return (async () => {
    const settings = await within(() => document.querySelector('button[aria-label="设置"]'), 60000);
    settings.click();
    const item = await within(() => buttons('[role="menuitem"]', 'Git'), 10000);
    const started = performance.now();
    item.click();
    await within(() => document.querySelector('[data-frame="git-drawer"] [data-commit]'), 60000);
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    return performance.now() - started;
  })();
}

/** In the page: scrolls the open history until row `wanted - 1` is shown; answers the milliseconds. */
function scrollTo({ wanted, step }) {
  const pane = document.querySelector('[data-frame="git-drawer"] section[aria-label="Commits"]');
  const row = `[data-frame="git-drawer"] [data-row="${wanted - 1}"][data-commit]`;
  const list = pane.querySelector('[data-commit-rows]');
  const target = list.offsetTop + wanted * 36 - pane.clientHeight;
  const started = performance.now();
  return new Promise((resolve, reject) => {
    const frame = () => {
      if (document.querySelector(row))
        return requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - started), 0));
      if (performance.now() - started > 30000) return reject(new Error('the 200th commit never showed'));
      pane.scrollTop = step ? Math.min(target, pane.scrollTop + step) : target;
      requestAnimationFrame(frame);
    };
    frame();
  });
}

function closeDrawer() {
  document.querySelector('button[aria-label="Close Git drawer"]').click();
  return new Promise((r) =>
    requestAnimationFrame(() => r(!document.querySelector('[data-frame="git-drawer"]'))),
  );
}

const install = makeInstall('drawer');
let alone = null;
let bare = null;
try {
  const repo = join(install.home, '..', 'repo');
  const made = performance.now();
  generatedRepository(repo, COMMITS);
  console.log(`repository of ${COMMITS} commits made in ${((performance.now() - made) / 1000).toFixed(1)} s`);
  install.invoke('save_terminal_state', workbench(repo, ['tab-0'], 'tab-0'));
  const args = {
    projectRoot: repo,
    branch: null,
    query: null,
    offset: 0,
    limit: 40,
    workspaceId: 'ws-bench',
  };
  alone = commandAlone(install, 'get_git_commit_history', args, repo);
  const quarrow = await startQuarrow(install);
  try {
    bare = await launchBare(CHROMIUM, [...chromiumArgs, '--window-size=1600,1000']);
    const page = await bare.newPage(await entered(quarrow, '/terminal'));
    await page.waitFor(() => document.querySelector('button[aria-label="设置"]') !== null);
    // Warmed once each, then measured by turns, so both see the same load of the machine.
    const { total } = (await alone.once()).result;
    await page.evaluate(openDrawer);
    await page.evaluate(closeDrawer);
    const times = { alone: [], drawer: [], wheel: [], jump: [] };
    for (let i = 0; i < RUNS; i += 1) {
      times.alone.push((await alone.once()).ms);
      times.drawer.push(await page.evaluate(openDrawer));
      // The first rows in place, as a user starts to scroll.
      await new Promise((r) => setTimeout(r, 300));
      times[i % 2 ? 'jump' : 'wheel'].push(
        await page.evaluate(scrollTo, { wanted: WANTED, step: i % 2 ? 0 : 120 }),
      );
      await page.evaluate(closeDrawer);
    }
    const peer = median(times.alone);
    const ours = median(times.drawer);
    const ratio = ours / peer;
    console.log(
      `drawer's first history row over ${total} commits: ${ours.toFixed(0)} ms after the click, the history command alone ${peer.toFixed(0)} ms, ratio ${ratio.toFixed(3)} (goal <= 2) ${verdict(ratio <= 2)}`,
    );
    const wheel = Math.max(...times.wheel);
    console.log(
      `the ${WANTED}th commit by scrolling: a steady wheel of 120 px a frame ${median(times.wheel).toFixed(0)} ms (slowest ${wheel.toFixed(0)} ms; goal <= 2000) ${verdict(wheel <= 2000)}; a jump of the scroll bar ${median(times.jump).toFixed(0)} ms`,
    );
  } finally {
    await quarrow.stop();
  }
} finally {
  await alone?.close();
  await bare?.close();
  install.remove();
}
