// The git workbench's rules that need no view: column widths, branch trees, remotes and their
// defaults, the target menu of a push and the command previews.

import type { BranchItem } from '../../lib/store/git/workbenchTypes';
import { fileKey, type GitFileStatus } from './ChangeList';

export const MIN_WIDTHS = [170, 220, 260] as const;
const MIN_DETAILS = 260;
const RESIZERS = 24;

export type Widths = [number, number, number];

export function defaultWidths(windowWidth: number | undefined): Widths {
  const s = Math.max(910, (windowWidth ?? 1600) - RESIZERS);
  const w = [Math.round(0.3 * s), Math.round(0.2 * s), Math.round(0.3 * s)];
  const cols = [...w, s - w[0] - w[1] - w[2]];
  const mins = [...MIN_WIDTHS, MIN_DETAILS];
  let excess = 0;
  for (let i = 0; i < 4; i++)
    if (cols[i] < mins[i]) {
      excess += mins[i] - cols[i];
      cols[i] = mins[i];
    }
  for (const i of [2, 0, 1, 3]) {
    if (excess <= 0) break;
    const take = Math.min(excess, cols[i] - mins[i]);
    cols[i] -= take;
    excess -= take;
  }
  return [cols[0], cols[1], cols[2]];
}

export function storedWidths(value: unknown, windowWidth?: number): Widths {
  const defaults = defaultWidths(windowWidth);
  if (!Array.isArray(value) || (value.length !== 3 && value.length !== 4)) return defaults;
  return [0, 1, 2].map((i) =>
    typeof value[i] === 'number' && Number.isFinite(value[i])
      ? Math.max(MIN_WIDTHS[i], value[i] as number)
      : defaults[i],
  ) as Widths;
}

/** The widths shrunk, in proportion to their room, to fit a container of `width` pixels. */
export function fitWidths(widths: Widths, width: number): Widths {
  const available = Math.max(0, Math.floor(width - RESIZERS - MIN_DETAILS));
  if (available <= 650) return [...MIN_WIDTHS] as Widths;
  const cols = [...widths];
  let excess = cols[0] + cols[1] + cols[2] - available;
  if (excess <= 0) return widths;
  while (excess >= 0.5) {
    const room = cols.map((c, i) => c - MIN_WIDTHS[i]);
    const total = room.reduce((a, b) => a + b, 0);
    if (total <= 0) break;
    const cut = Math.min(excess, total);
    for (let i = 0; i < 3; i++) cols[i] -= (cut * room[i]) / total;
    excess -= cut;
  }
  const out = cols.map((c, i) => Math.max(MIN_WIDTHS[i], Math.round(c)));
  let gap = out[0] + out[1] + out[2] - available;
  for (let i = 2; gap > 0 && i >= 0; i = i === 0 ? 2 : i - 1) {
    if (out.every((c, k) => c <= MIN_WIDTHS[k])) break;
    if (out[i] > MIN_WIDTHS[i]) {
      out[i]--;
      gap--;
    }
  }
  return out as Widths;
}

const clamp = (v: number, low: number, high: number) => Math.max(low, Math.min(v, high));

/** The widths after dragging resizer `index` (0..2) by `d` pixels in a grid `W` pixels wide. */
export function dragWidths(start: Widths, index: number, d: number, W: number): Widths {
  const [c, b, m] = start;
  if (index === 0)
    return [Math.round(clamp(c + d, 170, Math.max(170, W - RESIZERS - b - m - MIN_DETAILS))), b, m];
  if (index === 1) {
    const branches = Math.round(clamp(b + d, 220, b + m - 260));
    return [c, branches, b + m - branches];
  }
  return [c, b, Math.round(clamp(m + d, 260, Math.max(260, W - RESIZERS - c - b - MIN_DETAILS)))];
}

export interface BranchGroup {
  key: string;
  label: string;
  groups: BranchGroup[];
  branches: { item: BranchItem; label: string }[];
}

const ROOT_LABEL = '根分组';

function sortGroup(g: BranchGroup) {
  g.groups.sort((a, b) =>
    a.label === ROOT_LABEL ? -1 : b.label === ROOT_LABEL ? 1 : a.label.localeCompare(b.label),
  );
  g.branches.sort((a, b) => a.item.name.localeCompare(b.item.name));
  g.groups.forEach(sortGroup);
}

function placeBranch(top: BranchGroup, keyBase: string, folders: string[], item: BranchItem, label: string) {
  let node = top;
  let path = '';
  for (const folder of folders) {
    path = path ? `${path}/${folder}` : folder;
    let next = node.groups.find((g) => g.label === folder);
    if (!next) {
      next = { key: `${keyBase}${path}`, label: folder, groups: [], branches: [] };
      node.groups.push(next);
    }
    node = next;
  }
  node.branches.push({ item, label });
}

export function localBranchTree(items: BranchItem[]): BranchGroup[] {
  const top: BranchGroup = { key: '', label: '', groups: [], branches: [] };
  for (const item of items) {
    const segments = item.name.replace(/\\/g, '/').split('/').filter(Boolean);
    if (segments.length <= 1) {
      let root = top.groups.find((g) => g.key === 'local:__root__');
      if (!root) {
        root = { key: 'local:__root__', label: ROOT_LABEL, groups: [], branches: [] };
        top.groups.push(root);
      }
      root.branches.push({ item, label: item.name });
    } else placeBranch(top, 'local:', segments.slice(0, -1), item, segments[segments.length - 1]);
  }
  sortGroup(top);
  return top.groups;
}

export const remoteOf = (item: BranchItem) => item.remote || item.name.split('/')[0] || 'remote';

export function remoteBranchTree(items: BranchItem[]): BranchGroup[] {
  const top: BranchGroup = { key: '', label: '', groups: [], branches: [] };
  for (const item of items) {
    const remote = remoteOf(item);
    let segments = item.name.replace(/\\/g, '/').split('/').filter(Boolean);
    if (segments[0] === remote) segments = segments.slice(1);
    let group = top.groups.find((g) => g.key === `remote:${remote}`);
    if (!group) {
      group = { key: `remote:${remote}`, label: remote, groups: [], branches: [] };
      top.groups.push(group);
    }
    placeBranch(
      group,
      `remote:${remote}/`,
      segments.slice(0, -1),
      item,
      segments[segments.length - 1] ?? item.name,
    );
  }
  sortGroup(top);
  return top.groups;
}

/** Minutes, hours or days, rounded and at least 1. */
export function commitAge(timestampSeconds: number, now = Date.now()): string {
  const d = now - timestampSeconds * 1000;
  const n = (unit: number) => Math.max(1, Math.round(d / unit));
  if (d < 3600000) return `${n(60000)}m ago`;
  if (d < 86400000) return `${n(3600000)}h ago`;
  return `${n(86400000)}d ago`;
}

export function splitUpstream(upstream: string | null | undefined): {
  remote: string | null;
  branch: string | null;
} {
  if (!upstream) return { remote: null, branch: null };
  const cut = upstream.indexOf('/');
  return cut < 0
    ? { remote: upstream, branch: null }
    : { remote: upstream.slice(0, cut), branch: upstream.slice(cut + 1) };
}

export function knownRemotes(local: BranchItem[], remote: BranchItem[], upstream: string | null): string[] {
  const set = new Set<string>();
  for (const b of remote) set.add(remoteOf(b));
  for (const b of local) {
    const r = splitUpstream(b.upstream).remote;
    if (r) set.add(r);
  }
  const up = splitUpstream(upstream).remote;
  if (up) set.add(up);
  if (set.size === 0) set.add('origin');
  return [...set].sort();
}

/** The branch names of one remote, without the remote part, sorted. */
export function remoteBranchNames(remote: BranchItem[], name: string): string[] {
  return remote
    .filter((b) => remoteOf(b) === name)
    .map((b) => (b.name.startsWith(`${name}/`) ? b.name.slice(name.length + 1) : b.name))
    .sort();
}

export interface RepoFacts {
  local: BranchItem[];
  remote: BranchItem[];
  current: string | null;
  upstream: string | null;
}

export function defaultRemote(f: RepoFacts): string {
  return splitUpstream(f.upstream).remote ?? knownRemotes(f.local, f.remote, f.upstream)[0] ?? 'origin';
}
export function defaultBranch(f: RepoFacts): string {
  return splitUpstream(f.upstream).branch ?? f.current ?? 'main';
}

export function pushDefaults(f: RepoFacts): { remote: string; target: string } {
  const remotes = knownRemotes(f.local, f.remote, f.upstream);
  const remote = remotes.includes('origin') ? 'origin' : (remotes[0] ?? defaultRemote(f));
  const names = remoteBranchNames(f.remote, remote);
  const up = splitUpstream(f.upstream).branch;
  const target =
    (f.current && names.includes(f.current) ? f.current : null) ?? up ?? names[0] ?? f.current ?? '';
  return { remote, target };
}

/** The target after choosing another remote in the push dialog. */
export function targetForRemote(f: RepoFacts, remote: string, previous: string): string {
  const names = remoteBranchNames(f.remote, remote);
  if (f.current && names.includes(f.current)) return f.current;
  if (previous && names.includes(previous)) return previous;
  return names[0] ?? f.current ?? '';
}

export interface TargetScope {
  id: string;
  label: string;
  names: string[];
}

export function targetScopes(names: string[], filter: string): TargetScope[] {
  const f = filter.trim().toLowerCase();
  const matching = f ? names.filter((n) => n.toLowerCase().includes(f)) : names;
  const shown = matching.length ? matching : names;
  const scopes = new Map<string, TargetScope>();
  for (const name of shown) {
    const segments = name.split('/');
    const id = segments.length >= 2 ? segments[0] : '';
    const scope = scopes.get(id) ?? { id, label: id || ROOT_LABEL, names: [] };
    scope.names.push(name);
    scopes.set(id, scope);
  }
  return [...scopes.values()].sort((a, b) => (a.id === '' ? -1 : b.id === '' ? 1 : a.id.localeCompare(b.id)));
}

export function menuOpensUp(
  field: { top: number; bottom: number },
  windowHeight: number,
  rows: number,
): boolean {
  const above = field.top - 16;
  const below = windowHeight - field.bottom - 16;
  const height = Math.max(148, Math.min(320, rows * 31 + 28));
  return below < height && above > below && above > 148;
}

export const PULL_STRATEGIES = [
  [
    'none',
    '默认',
    '将远端提交按 Git 默认策略集成到当前分支。',
    '会执行标准 pull，并由 Git 决定具体合并方式。',
    '不会强制使用 rebase、squash 或 fast-forward only。',
  ],
  [
    'rebase',
    '--rebase',
    '将本地提交改写到远端提交之后，保持历史更线性。',
    '会在 pull 时使用 rebase，把你的本地提交重新应用到最新远端之上。',
    '不会生成额外 merge commit。',
  ],
  [
    'ff-only',
    '--ff-only',
    '只允许快进更新，确保历史完全线性。',
    '只有在当前分支可以 fast-forward 时才会成功 pull。',
    '不会发生 merge，也不会在需要 rebase 时自动处理。',
  ],
  [
    'no-ff',
    '--no-ff',
    '即使可以快进，也强制保留 merge commit。',
    '会在 pull 合并后生成明确的 merge commit。',
    '不会把这次同步压平成 fast-forward 更新。',
  ],
  [
    'squash',
    '--squash',
    '把远端差异压成一组待提交改动，便于手动整理。',
    '会拉取改动并以 squash 结果放入工作区，等待你后续提交。',
    '不会自动生成 merge commit。',
  ],
  [
    'no-commit',
    '--no-commit',
    '先完成合并但暂停在提交前，方便人工检查。',
    '会把合并结果停留在待提交状态，让你确认后再 commit。',
    '不会自动创建合并提交。',
  ],
  [
    'no-verify',
    '--no-verify',
    '跳过本地 hook 检查，直接执行 pull。',
    '会在 pull 时跳过 Git hooks 校验。',
    '不会运行本地 pre-merge / pre-commit 之类的 hook。',
  ],
].map(([id, label, intent, will, wont]) => ({ id, label, intent, will, wont }));

export const pullFlag = (id: string) =>
  id === 'none' ? null : (PULL_STRATEGIES.find((s) => s.id === id)?.label ?? null);

const joinParts = (...parts: (string | null | undefined)[]) => parts.filter((p) => p && p.trim()).join(' ');

export const pullPreview = (remote: string, branch: string, strategy: string) =>
  joinParts('git pull', remote, branch, pullFlag(strategy), '--no-edit');
export const syncPreview = (remote: string, branch: string) =>
  `${joinParts('git pull', remote, branch, '--no-edit')} && ${joinParts('git push', remote, branch ? `HEAD:${branch}` : '')}`;

/** The files changed, staged or not (each counted once), and their added and deleted lines. */
export function changeStats(staged: readonly GitFileStatus[], unstaged: readonly GitFileStatus[]) {
  const seen = new Map<string, GitFileStatus>();
  for (const f of [...staged, ...unstaged]) if (!seen.has(fileKey(f))) seen.set(fileKey(f), f);
  let additions = 0;
  let deletions = 0;
  for (const f of seen.values()) {
    additions += f.additions;
    deletions += f.deletions;
  }
  return { files: seen.size, additions, deletions };
}
