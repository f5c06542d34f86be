import { describe, expect, it } from 'vitest';
import {
  commitAge,
  defaultWidths,
  dragWidths,
  fitWidths,
  localBranchTree,
  menuOpensUp,
  pullPreview,
  pushDefaults,
  remoteBranchTree,
  storedWidths,
  syncPreview,
  targetForRemote,
  targetScopes,
  type BranchGroup,
} from './workbenchModel';
import { TimedCache } from '../../lib/requests/timedCache';
import { historyCacheKey } from '../../lib/store/git/historyPage';
import type { BranchItem } from '../../lib/store/git/workbenchTypes';
import { readDrawerHeight } from './GitWorkbench';

const branch = (name: string, extra: Partial<BranchItem> = {}): BranchItem => ({
  name,
  isCurrent: false,
  isRemote: false,
  remote: null,
  upstream: null,
  ahead: 0,
  behind: 0,
  ...extra,
});

const paths = (groups: BranchGroup[], prefix = ''): string[] =>
  groups.flatMap((g) => [
    ...g.branches.map((b) => `${prefix}${g.label}/${b.label}`),
    ...paths(g.groups, `${prefix}${g.label}/`),
  ]);

describe('git workbench rules', () => {
  it('widths: stored, default, fitted and dragged', () => {
    expect(storedWidths([100, 100, 100])).toEqual([170, 220, 260]);
    expect(storedWidths([300, 'x', 400, 500], 1600)).toEqual([300, defaultWidths(1600)[1], 400]);
    expect(defaultWidths(1600)).toEqual([473, 315, 473]);
    expect(defaultWidths(undefined)).toEqual([473, 315, 473]);
    // 910 px at least: branches and details are raised, commits then changes give the room back.
    expect(defaultWidths(600)).toEqual([170, 220, 260]);
    const fitted = fitWidths([473, 315, 473], 1200);
    expect(fitted.reduce((a, b) => a + b, 0)).toBe(1200 - 24 - 260);
    expect(fitted.every((v, i) => v >= [170, 220, 260][i])).toBe(true);
    expect(fitWidths([473, 315, 473], 900)).toEqual([170, 220, 260]);
    expect(fitWidths([300, 300, 300], 2000)).toEqual([300, 300, 300]);
    const start: [number, number, number] = [300, 300, 300];
    expect(dragWidths(start, 0, -500, 1600)).toEqual([170, 300, 300]);
    expect(dragWidths(start, 0, 5000, 1600)).toEqual([1600 - 24 - 600 - 260, 300, 300]);
    expect(dragWidths(start, 1, 1000, 1600)).toEqual([300, 340, 260]);
    expect(dragWidths(start, 1, -1000, 1600)).toEqual([300, 220, 380]);
    expect(dragWidths(start, 2, -1000, 1600)).toEqual([300, 300, 260]);
  });

  it('groups branches into trees', () => {
    expect(paths(localBranchTree([branch('main'), branch('feature/ui/x')]))).toEqual([
      '根分组/main',
      'feature/ui/x',
    ]);
    expect(
      paths(
        remoteBranchTree([
          branch('origin/release/1.0', { isRemote: true, remote: 'origin' }),
          branch('up/main', { isRemote: true }),
        ]),
      ),
    ).toEqual(['origin/release/1.0', 'up/main']);
  });

  it.each([
    [30 * 1000, '1m ago'],
    [90 * 60 * 1000, '2h ago'],
    [36 * 3600 * 1000, '2d ago'],
  ])('a commit %i ms old reads %s', (age, text) => {
    const now = 2_000_000_000_000;
    expect(commitAge((now - age) / 1000, now)).toBe(text);
  });

  const facts = {
    local: [branch('main', { isCurrent: true, upstream: 'origin/main' })],
    remote: [
      branch('origin/main', { isRemote: true, remote: 'origin' }),
      branch('upstream/main', { isRemote: true, remote: 'upstream' }),
      branch('upstream/dev', { isRemote: true, remote: 'upstream' }),
    ],
    current: 'main',
    upstream: 'origin/main',
  };

  it('the push dialog opens on origin and keeps the current branch across remotes', () => {
    expect(pushDefaults(facts)).toEqual({ remote: 'origin', target: 'main' });
    expect(targetForRemote(facts, 'upstream', 'main')).toBe('main');
    expect(targetForRemote({ ...facts, current: 'topic' }, 'upstream', 'dev')).toBe('dev');
  });

  it('scopes the target menu by the first segment', () => {
    const names = ['main', 'release/1.0', 'release/2.0'];
    expect(targetScopes(names, 'rel')).toEqual([
      { id: 'release', label: 'release', names: ['release/1.0', 'release/2.0'] },
    ]);
    expect(targetScopes(names, 'nothing').map((s) => s.label)).toEqual(['根分组', 'release']);
  });

  it.each([
    [{ top: 700, bottom: 730 }, 800, 5, true],
    [{ top: 100, bottom: 130 }, 800, 5, false],
    [{ top: 120, bottom: 150 }, 200, 5, false],
  ])('a field at %o in a %i px window with %i rows opens up: %s', (field, height, rows, up) => {
    expect(menuOpensUp(field, height, rows)).toBe(up);
  });

  it('builds the command previews', () => {
    expect(pullPreview('origin', 'main', 'ff-only')).toBe('git pull origin main --ff-only --no-edit');
    expect(pullPreview('origin', 'main', 'none')).toBe('git pull origin main --no-edit');
    expect(syncPreview('origin', 'main')).toBe('git pull origin main --no-edit && git push origin HEAD:main');
  });

  it('keeps SSH answers for their time', () => {
    const branches = new TimedCache<number>(30000);
    branches.set('w', 1, 0);
    expect(branches.get('w', 29999)).toBe(1);
    expect(branches.get('w', 30000)).toBeUndefined();
    const history = new TimedCache<number>(20000);
    history.set(historyCacheKey('w:/r', 'main', ' Fix ', 0), 2, 0);
    expect(history.get('w:/r::main::fix::40::0', 19999)).toBe(2);
    expect(history.get('w:/r::main::fix::40::0', 20000)).toBeUndefined();
  });

  it.each([
    [null, 720],
    ['100', 420],
    ['2000', 960],
    ['800', 800],
    ['x', 720],
  ])('a stored drawer height %s opens as %i', (stored, height) => {
    expect(readDrawerHeight(stored)).toBe(height);
  });
});
