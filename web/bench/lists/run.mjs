// The right panel's long lists in Debian's Chromium (one no DevTools client watches) against a real
// `quarrow --headless`, over a repository with a committed folder of 10,000 files and 10,000 new
// files:
// 1. the Git tab with the 10,000 new files: its page elements, a scroll frame (goal: at most 20 ms)
//    and a keystroke in the prompt beside it (goal: at most 100 ms), each against the same with the
//    Activity view, which holds no list, in the same run;
// 2. the file tree: each "显示更多" from the click to the frame that shows its 2,000 rows (goal: at
//    most 1 s), against the native page of 2,000 alone (`quarrow-invoke --session`) by turns, then
//    with all 10,000 rows shown a scroll frame and a keystroke, against the Activity view's above.
//
//   node bench/lists/run.mjs

import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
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

const FILES = 10000;
const KEYS = 15;
const FRAMES = 90;

function repository(root) {
  mkdirSync(join(root, 'big'), { recursive: true });
  mkdirSync(join(root, 'work'), { recursive: true });
  writeFileSync(join(root, 'work', 'kept.txt'), 'kept\n');
  const git = (...args) => execFileSync('git', args, { cwd: root, stdio: 'ignore' });
  git('init', '-q', '-b', 'main', '.');
  for (let i = 0; i < FILES; i += 1)
    writeFileSync(join(root, 'big', `f${String(i).padStart(5, '0')}.txt`), 'x\n');
  git('add', 'big', 'work');
  git('-c', 'user.name=bench', '-c', 'user.email=bench@localhost', 'commit', '-q', '-m', 'big');
  // New files in a tracked folder, which git lists one by one.
  for (let i = 0; i < FILES; i += 1)
    writeFileSync(join(root, 'work', `n${String(i).padStart(5, '0')}.txt`), 'y\n');
}

// In the page, as functions handed to `evaluate`: each finds its own helpers again.
function within({ selector, text, ms }) {
  return new Promise((resolve, reject) => {
    const deadline = performance.now() + ms;
    const poll = () => {
      const found = [...document.querySelectorAll(selector)].find(
        (e) => text === undefined || e.textContent.trim().startsWith(text),
      );
      if (found) resolve(true);
      else if (performance.now() > deadline) reject(new Error(`not found: ${selector} ${text ?? ''}`));
      else requestAnimationFrame(poll);
    };
    poll();
  });
}

async function panel(label) {
  // The right column first, where a narrow window left it folded.
  const unfold = document.querySelector('button[aria-label="展开右侧边栏"]');
  if (unfold) {
    unfold.click();
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  }
  const button = document.querySelector(`button[aria-label="${label}"]`);
  if (!button)
    throw new Error(
      `no ${label} button among: ${[...document.querySelectorAll('button[aria-label]')].map((b) => b.getAttribute('aria-label')).join(', ')}`,
    );
  button.click();
  return new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
}

/** Milliseconds between frames while `selector` scrolls by a step each frame (none: it only waits). */
function frames({ selector, count }) {
  const pane = selector ? document.querySelector(selector) : null;
  const deltas = [];
  return new Promise((resolve) => {
    let last = performance.now();
    let down = true;
    const frame = (now) => {
      deltas.push(now - last);
      last = now;
      if (pane) {
        if (pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 1) down = false;
        if (pane.scrollTop <= 0) down = true;
        pane.scrollTop += down ? 180 : -180;
      }
      if (deltas.length < count) requestAnimationFrame(frame);
      else resolve(deltas.slice(1));
    };
    requestAnimationFrame((now) => {
      last = now;
      requestAnimationFrame(frame);
    });
  });
}

/** Milliseconds from each keystroke in the prompt to the frame that shows it. */
async function keystrokes({ count }) {
  const box = document.querySelector('textarea[aria-label="输入提示词"]');
  const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
  const times = [];
  for (let i = 0; i < count; i += 1) {
    const started = performance.now();
    set.call(box, `${box.value}k`);
    box.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    times.push(performance.now() - started);
    await new Promise((r) => setTimeout(r, 30));
  }
  set.call(box, '');
  box.dispatchEvent(new Event('input', { bubbles: true }));
  return times;
}

/** Opens the folder `big` in the tree; answers the milliseconds to its first rows. */
function openFolder() {
  const row = document.querySelector('[data-tree-path="big"]');
  const started = performance.now();
  row.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
  return new Promise((resolve, reject) => {
    const poll = () => {
      if (document.querySelector('[data-tree-path="big/f00000.txt"]'))
        return requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - started), 0));
      if (performance.now() - started > 60000) return reject(new Error('the folder never opened'));
      requestAnimationFrame(poll);
    };
    poll();
  });
}

/** Clicks "显示更多" once; answers the milliseconds to the frame that shows the rows it added. */
function showMore() {
  const pane = document.querySelector('[role="tree"]');
  const count = () => Number(pane.querySelector('[data-window-rows]')?.getAttribute('data-window-rows'));
  const before = count();
  const asked = performance.now();
  return new Promise((resolve, reject) => {
    // The next-page row is drawn once it is in view.
    const find = () => {
      const more = [...document.querySelectorAll('button')].find(
        (b) => b.textContent.startsWith('显示更多') && !b.disabled,
      );
      if (!more) {
        if (performance.now() - asked > 10000) return reject(new Error('no 显示更多'));
        pane.scrollTop = pane.scrollHeight;
        return requestAnimationFrame(find);
      }
      const started = performance.now();
      more.click();
      const poll = () => {
        if (count() >= before + 1999)
          return requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - started), 0));
        if (performance.now() - started > 60000) return reject(new Error('the next page never showed'));
        requestAnimationFrame(poll);
      };
      poll();
    };
    requestAnimationFrame(find);
  });
}

/** A plain list of `rows` text rows in a pane the size of the right panel's, for a peer's frames. */
function staticList({ rows, on }) {
  document.querySelector('#bench-static')?.remove();
  if (!on) return true;
  const pane = document.createElement('div');
  pane.id = 'bench-static';
  pane.style.cssText =
    'position:fixed;right:0;top:80px;width:380px;height:700px;overflow:auto;background:#fff;z-index:50;font:12px sans-serif';
  const lines = [];
  for (let i = 0; i < rows; i += 1) lines.push(`<div style="height:24px">row ${i} work/n${i}.txt</div>`);
  pane.innerHTML = lines.join('');
  document.body.append(pane);
  return true;
}

const elements = () => document.getElementsByTagName('*').length;
const p = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * q))];

const install = makeInstall('lists');
let bare = null;
let alone = null;
try {
  const repo = join(install.home, '..', 'repo');
  repository(repo);
  install.invoke('save_terminal_state', workbench(repo, ['tab-0'], 'tab-0'));
  alone = commandAlone(
    install,
    'list_workspace_entries',
    { projectRoot: repo, relativePath: 'big', workspaceId: 'ws-bench', offset: 2000, limit: 2000 },
    repo,
  );
  const quarrow = await startQuarrow(install);
  try {
    bare = await launchBare(CHROMIUM, [...chromiumArgs, '--window-size=1600,1000']);
    const page = await bare.newPage(await entered(quarrow, '/terminal'));
    await page.waitFor(() => document.querySelector('textarea[aria-label="输入提示词"]') !== null);

    // With a view that holds no list, then with each list, by turns.
    const measured = async (label, selector) => {
      await page.evaluate(panel, label);
      return {
        frames: await page.evaluate(frames, { selector, count: FRAMES }),
        keys: await page.evaluate(keystrokes, { count: KEYS }),
        elements: await page.evaluate(elements),
      };
    };
    const report = (name, ours, peer) => {
      const frame = median(ours.frames);
      const slow = p(ours.frames, 0.95);
      const key = median(ours.keys);
      console.log(
        `${name}: ${ours.elements} page elements (${peer.elements} without it); a scroll frame ${frame.toFixed(1)} ms (95th percentile ${slow.toFixed(1)} ms), ratio ${(frame / median(peer.frames)).toFixed(3)} to a frame of the Activity view; goal <= 20 ms ${verdict(frame <= 20)}`,
      );
      console.log(
        `${name}: a keystroke in the prompt ${key.toFixed(1)} ms, ${median(peer.keys).toFixed(1)} ms with the Activity view, ratio ${(key / median(peer.keys)).toFixed(3)}; goal <= 100 ms ${verdict(key <= 100)}`,
      );
    };

    await page.evaluate(panel, 'Git');
    await page.evaluate(within, { selector: '[data-change-row]', ms: 120000 });
    const gitRuns = [];
    const quietRuns = [];
    for (let run = 0; run < 3; run += 1) {
      quietRuns.push(await measured('Activity', null));
      gitRuns.push(await measured('Git', '[data-panel-view="git"]'));
    }
    const joined = (runs) => ({
      frames: runs.flatMap((r) => r.frames),
      keys: runs.flatMap((r) => r.keys),
      elements: runs[runs.length - 1].elements,
    });
    const quiet = joined(quietRuns);
    // The same scroll of static HTML rows, drawn once, in the same Chromium.
    const plainRuns = [];
    for (let run = 0; run < 3; run += 1) {
      await page.evaluate(staticList, { rows: FILES, on: true });
      plainRuns.push({
        frames: await page.evaluate(frames, { selector: '#bench-static', count: FRAMES }),
        keys: [],
        elements: 0,
      });
      await page.evaluate(staticList, { on: false });
    }
    const plain = median(plainRuns.flatMap((r) => r.frames));
    console.log(`static HTML of ${FILES} rows scrolled alike: a frame ${plain.toFixed(1)} ms`);
    report(`the Git tab with ${FILES} new files`, joined(gitRuns), quiet);

    await page.evaluate(panel, 'Files');
    await page.evaluate(within, { selector: '[data-tree-path="big"]', ms: 60000 });
    const opened = await page.evaluate(openFolder);
    const more = [];
    const native = [];
    for (let shown = 2000; shown < FILES; shown += 2000) {
      native.push((await alone.once()).ms);
      more.push(await page.evaluate(showMore));
    }
    const slowest = Math.max(...more);
    console.log(
      `the tree: the folder's first 2,000 rows in ${opened.toFixed(0)} ms; each 显示更多 ${median(more).toFixed(0)} ms (slowest ${slowest.toFixed(0)} ms), the native page of 2,000 alone ${median(native).toFixed(0)} ms, ratio ${(median(more) / median(native)).toFixed(3)}; goal <= 1000 ms ${verdict(slowest <= 1000)}`,
    );
    // The tree stays open (another view would close the folder); its peer is the Activity view's
    // runs above.
    const treeRuns = [];
    for (let run = 0; run < 3; run += 1) treeRuns.push(await measured('Files', '[role="tree"]'));
    report(`the tree at ${FILES + 2} rows`, joined(treeRuns), quiet);
  } finally {
    await quarrow.stop();
  }
} finally {
  await alone?.close();
  await bare?.close();
  install.remove();
}
