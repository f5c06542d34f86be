import { describe, expect, it } from 'vitest';
import type { AppSettings } from '../../lib/bridge/types';
import { partly } from '../../lib/partly';
import type { TerminalTabRecord, WorkspaceRecord } from '../../lib/store/records';
import {
  browserChoice,
  checkedPort,
  historyDepth,
  isChanged,
  rebaseWorking,
  settingsToSave,
  workingCopy,
} from './generalSettings';
import { projectSummary } from './ProjectList';
import { activeSection, pageSlice, projectEntries, sectionTarget } from './sections';
import {
  blankConnection,
  connectionProblem,
  portFromInput,
  recordToSave,
  testFailure,
} from './sshConnections';
import { barPercent } from './usageStatistics';

const ws = (id: string, fields: Partial<WorkspaceRecord> = {}): WorkspaceRecord => ({
  id,
  name: id,
  defaultName: id,
  customName: null,
  rootPath: `/src/${id}`,
  locationKind: 'local',
  connectionId: null,
  remotePath: null,
  locationLabel: null,
  branch: 'main',
  currentWriter: 'codex',
  activeAgent: 'codex',
  dirtyFiles: 0,
  failingChecks: 0,
  lastSnapshot: null,
  ...fields,
});
const tab = (id: string, workspaceId: string, lastActiveAt: string, planMode = false) =>
  ({ id, workspaceId, lastActiveAt, planMode }) as TerminalTabRecord;

describe('settings sections', () => {
  it.each([
    ['/settings', 'mcp', 'mcp'],
    ['/settings', 'nothing', 'settings'],
    ['/settings', null, 'settings'],
    ['/settings/model-providers/claude/p1', 'usage', 'models'],
    ['/settings/session-management', null, 'session-management'],
    ['/settings/general', 'hooks', 'settings'],
  ])('%s with section %s is %s', (path, section, active) => {
    expect(activeSection(path, section)).toBe(active);
  });

  it.each([
    ['hooks', '/settings', { to: '/settings?section=hooks', replace: true }],
    ['hooks', '/settings/general', { to: '/settings?section=hooks', replace: false }],
    ['settings', '/settings', { to: '/settings/general', replace: false }],
    ['session-management', '/settings', { to: '/settings/session-management', replace: false }],
  ] as const)('choosing %s at %s', (id, path, target) => {
    expect(sectionTarget(id, path)).toEqual(target);
  });
});

describe('project entries', () => {
  const workspaces = [
    ws('quiet-old'),
    ws('dirty', { dirtyFiles: 5 }),
    ws('failing', { failingChecks: 2, dirtyFiles: 5 }),
    ws('quiet-new'),
    ws('active'),
    ws('plain'),
  ];
  const tabs = [
    tab('t1', 'quiet-old', '2026-01-01T00:00:00.000Z'),
    tab('t2', 'quiet-new', '2026-02-01T00:00:00.000Z', true),
    tab('t3', 'quiet-new', 'not a time'),
    tab('t4', 'active', '2025-01-01T00:00:00.000Z'),
  ];
  const panels = { 'quiet-old': { isGitRepo: true }, plain: { isGitRepo: false } };
  const entries = projectEntries(workspaces, tabs, 't4', panels, 'active');

  it('orders the active one first, then failing checks, dirty files, last use and name', () => {
    expect(entries.map((e) => e.workspace.id)).toEqual([
      'active',
      'failing',
      'dirty',
      'quiet-new',
      'quiet-old',
      'plain',
    ]);
  });

  it('labels each by the first matching condition', () => {
    const byId = Object.fromEntries(
      entries.map((e) => [e.workspace.id, [e.statusLabel, e.statusText, e.tone]]),
    );
    expect(byId.failing).toEqual(['需要关注', '2 项检查失败', 'attention']);
    expect(byId.dirty).toEqual(['有代码变更', '5 个文件待整理', 'modified']);
    expect(byId['quiet-old']).toEqual(['状态稳定', '可直接进入工作', 'clean']);
    expect(byId.plain).toEqual(['非 Git 项目', '普通目录入口', 'neutral']);
    expect(byId['quiet-new']).toEqual(['同步中', '准备项目状态', 'neutral']);
  });

  it('takes the active tab, else the latest used, as the primary tab', () => {
    const of = (id: string) => entries.find((e) => e.workspace.id === id);
    expect(of('active')?.primaryTab?.id).toBe('t4');
    expect(of('quiet-new')?.primaryTab?.id).toBe('t2');
    expect(of('quiet-new')?.hasPlanMode).toBe(true);
    expect(of('dirty')?.primaryTab).toBeNull();
  });

  it('never reads a count no status gave, or one whose last read failed, as clean', () => {
    const limit = '“/src/x”所在的文件系统在 20 秒内没有答复（可能是失去响应的网络或 FUSE 挂载）。';
    const list = projectEntries(
      [ws('never', { dirtyFiles: null }), ws('failed'), ws('failed-plain'), ws('clean')],
      [],
      null,
      {
        never: { isGitRepo: true },
        failed: { isGitRepo: true },
        'failed-plain': { isGitRepo: false },
        clean: { isGitRepo: true },
      },
      null,
      { failed: limit, 'failed-plain': limit },
    );
    const byId = Object.fromEntries(list.map((e) => [e.workspace.id, [e.statusLabel, e.statusText, e.tone]]));
    expect(byId.never).toEqual(['同步中', '准备项目状态', 'neutral']);
    expect(byId.failed).toEqual(['状态未知', limit, 'neutral']);
    expect(byId['failed-plain']).toEqual(['状态未知', limit, 'neutral']);
    expect(byId.clean).toEqual(['状态稳定', '可直接进入工作', 'clean']);
    expect(projectSummary(list)).toEqual({ projects: 4, sessions: 0, changed: 0, clean: 1 });
  });

  it('counts a workspace with failing checks but no dirty files as neither changed nor clean', () => {
    const list = projectEntries([ws('a', { failingChecks: 1 }), ws('b')], [], null, {}, null);
    expect(projectSummary(list)).toEqual({ projects: 2, sessions: 0, changed: 0, clean: 1 });
  });

  it.each([
    [17, 3, { pages: 3, page: 3, rows: 1, first: 17, last: 17 }],
    [16, 3, { pages: 2, page: 2, rows: 8, first: 9, last: 16 }],
    [0, 1, { pages: 1, page: 1, rows: 0, first: 1, last: 0 }],
  ])('%d entries on page %d', (count, page, shown) => {
    const slice = pageSlice(
      Array.from({ length: count }, (_, i) => i),
      page,
      8,
    );
    expect({ ...slice, rows: slice.rows.length }).toEqual(shown);
  });
});

describe('general settings', () => {
  it('keeps what the user changed and shows what another page saved, down to a nested field', () => {
    const before = partly<AppSettings>({
      externalLinkBrowser: 'default',
      defaultNewWorkspaceCli: 'codex',
      cliPaths: { codex: '', claude: '', gemini: '' },
      notificationConfig: partly({ webhookUrl: '' }),
      updateConfig: partly({}),
    });
    const working = workingCopy(before);
    working.externalLinkBrowser = 'firefox';
    working.cliPaths = { ...working.cliPaths, codex: '/mine/codex' };
    const stored = {
      ...before,
      defaultNewWorkspaceCli: 'claude',
      cliPaths: { codex: '', claude: '/theirs/claude', gemini: '' },
    };
    const rebased = rebaseWorking(working, before, stored);
    expect(rebased.externalLinkBrowser).toBe('firefox');
    expect(rebased.defaultNewWorkspaceCli).toBe('claude');
    expect(rebased.cliPaths).toEqual({ codex: '/mine/codex', claude: '/theirs/claude', gemini: '' });
  });

  it('trims the stored browser, so a padded one shows as a change at once', () => {
    const stored = partly<AppSettings>({ externalLinkBrowser: ' chrome ' });
    const copy = workingCopy(stored);
    expect(browserChoice(copy.externalLinkBrowser)).toBe('chrome');
    expect(isChanged(copy, stored)).toBe(true);
  });

  it.each([
    ['Chrome', 'chrome'],
    ['brave', 'custom'],
    ['', 'custom'],
    ['default', 'default'],
  ])('browser %s selects %s', (value, choice) => {
    expect(browserChoice(value)).toBe(choice);
  });

  it('saves recipients split at lines, commas and semicolons, and trims the mail texts', () => {
    const copy = workingCopy(
      partly<AppSettings>({
        externalLinkBrowser: '  ',
        notificationConfig: { smtpHost: ' mail.local ', smtpPassword: ' secret ' },
      }),
    );
    const saved = settingsToSave(copy, 'a@x.org\nb@x.org;\n');
    expect(saved.externalLinkBrowser).toBe('default');
    expect(saved.notificationConfig).toMatchObject({
      smtpHost: 'mail.local',
      smtpPassword: ' secret ',
      emailRecipients: ['a@x.org', 'b@x.org'],
    });
  });

  it.each([
    ['0', 4],
    ['', 4],
    ['21', 20],
    ['1', 1],
    ['12', 12],
  ])('history depth %s stores %d', (raw, depth) => {
    expect(historyDepth(raw)).toBe(depth);
  });

  it.each([
    ['587', { port: 587 }],
    ['', { error: '端口必须在 1 到 65535 之间。' }],
    ['0', { error: '端口必须在 1 到 65535 之间。' }],
    ['70000', { error: '端口必须在 1 到 65535 之间。' }],
    ['25x', { error: '端口必须在 1 到 65535 之间。' }],
  ])('port %s', (text, result) => {
    expect(checkedPort(text)).toEqual(result);
  });
});

describe('ssh connection form', () => {
  const saved = {
    ...blankConnection('2026-01-01T00:00:00.000Z'),
    id: 'ssh-1',
    name: 'prod',
    host: 'h',
    username: 'u',
    lastValidatedAt: '2026-01-02T00:00:00.000Z',
    detectedCliPaths: { codex: '/bin/codex', claude: null, gemini: null },
    lastTestFailure: 'Permission denied (publickey).',
  };

  it.each([
    ['', 22],
    ['0', 22],
    ['x', 22],
    ['2222', 2222],
    ['-5', -5],
  ])('port input %s reads %d', (text, port) => {
    expect(portFromInput(text)).toBe(port);
  });

  it.each([
    ['name', { name: 'renamed' }, true],
    ['labels only', {}, true],
    ['port', { port: 2200 }, false],
    ['password', { password: 'x' }, false],
  ])('changing %s keeps the last test: %s', (_what, change, kept) => {
    const built = recordToSave({ ...saved, ...change }, 'a, b', saved);
    if (!('record' in built)) throw new Error(built.error);
    expect(built.record.labels).toEqual(['a', 'b']);
    expect(built.record.lastValidatedAt !== null).toBe(kept);
    expect(built.record.detectedCliPaths.codex !== null).toBe(kept);
    expect(built.record.lastTestFailure !== null).toBe(kept);
  });

  const answer = {
    reachable: true,
    authOk: true,
    pythonOk: true,
    shell: 'bash',
    platform: 'Linux',
    detectedCliPaths: { codex: null, claude: null, gemini: null },
    errors: [] as string[],
  };
  it.each([
    ['a pass', {}, null],
    [
      "the host's own words",
      { authOk: false, errors: ['Permission denied (publickey).'] },
      'Permission denied (publickey).',
    ],
    ['no words from an unreachable host', { reachable: false, authOk: false }, '主机不可达。'],
    ['no python3', { pythonOk: false }, '远程主机上找不到 python3。'],
  ])('a test with %s leaves %j', (_what, change, failure) => {
    expect(testFailure({ ...answer, ...change })).toBe(failure);
  });

  it('a workspace of a connection whose last test failed says so; a local folder and a passed one do not', () => {
    const connections = [saved, { ...saved, id: 'ssh-2', lastTestFailure: null }];
    expect(connectionProblem({ locationKind: 'ssh', connectionId: 'ssh-1' }, connections)).toBe(
      '连接测试未通过：Permission denied (publickey).',
    );
    expect(connectionProblem({ locationKind: 'ssh', connectionId: 'ssh-2' }, connections)).toBeNull();
    expect(connectionProblem({ locationKind: 'local', connectionId: 'ssh-1' }, connections)).toBeNull();
  });

  it.each([
    [{ host: '  ' }, '请至少填写名称、主机和用户名。'],
    [{ authMode: 'identityFile' as const, identityFile: ' ' }, '使用密钥文件模式时需要填写 Identity file。'],
    [{ authMode: 'password' as const, password: '' }, '使用密码模式时需要填写密码。'],
    [{ port: 70000 }, '端口必须在 1 到 65535 之间。'],
    [{ port: -3 }, '端口必须在 1 到 65535 之间。'],
  ])('refuses %o', (change, error) => {
    expect(recordToSave({ ...saved, ...change }, '', saved)).toEqual({ error });
  });

  it('lets a password of blanks through and keeps it as typed', () => {
    const built = recordToSave(
      { ...saved, authMode: 'password', password: '   ', remoteShell: ' ' },
      '',
      undefined,
    );
    expect(built).toMatchObject({ record: { password: '   ', remoteShell: 'bash' } });
  });
});

describe('usage bars', () => {
  it.each([
    // A day of a fraction of a dollar is the tallest bar when it is the largest day.
    [0.0007, 0.0007, 100],
    [0.00035, 0.0007, 50],
    [3, 12, 25],
    [12, 12, 100],
    [20, 12, 100],
    [-1, 12, 0],
    [Number.NaN, 12, 0],
    [0, 0, 0],
    [5, Number.NaN, 0],
  ])('%s of a largest %s fills %s per cent', (value, largest, percent) => {
    expect(barPercent(value, largest)).toBeCloseTo(percent);
  });
});
