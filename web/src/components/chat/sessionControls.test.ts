import { describe, expect, it } from 'vitest';
import type { AgentCard } from '../../lib/bridge/types';
import { partly } from '../../lib/partly';
import {
  insertTrigger,
  permissionLabel,
  quickInserts,
  remoteFallback,
  routeTargets,
  type RouteWorkspace,
} from './sessionControls';

const ssh: RouteWorkspace = { locationKind: 'ssh', connectionId: 'c1' };
const local: RouteWorkspace = { locationKind: 'local', connectionId: null };

describe('route targets', () => {
  it('offers only what a validated connection detected, and moves a Codex tab to Claude', () => {
    const targets = routeTargets(
      ssh,
      [{ id: 'c1', lastValidatedAt: null, detectedCliPaths: { claude: '/usr/bin/claude', codex: '' } }],
      [],
    );
    expect(targets.map((t) => [t.id, t.available, t.description])).toEqual([
      ['auto', true, '按任务自动路由'],
      ['codex', false, '远程连接检测未发现该 CLI'],
      ['claude', true, '该 CLI 已在远程主机安装'],
      ['gemini', false, '远程连接检测未发现该 CLI'],
    ]);
    expect(remoteFallback(ssh, 'codex', targets)).toBe('claude');
    expect(remoteFallback(ssh, 'claude', targets)).toBeNull();
    expect(remoteFallback(ssh, 'auto', targets)).toBeNull();
  });

  it.each([
    [
      'an unvalidated connection counts every CLI as installed',
      ssh,
      [{ id: 'c1' }],
      [],
      [true, true, true, true],
      null,
    ],
    [
      'a validated connection without CLIs falls back to Auto',
      ssh,
      [{ id: 'c1', lastValidatedAt: '2026-01-01T00:00:00Z', detectedCliPaths: {} }],
      [],
      [true, false, false, false],
      'auto',
    ],
    [
      'a local workspace trusts runtime records only where they exist',
      local,
      [],
      partly<AgentCard[]>([{ id: 'gemini', runtime: { installed: false } }]),
      [true, true, true, false],
      null,
    ],
  ])('%s', (_, workspace, connections, agents, available, fallback) => {
    const targets = routeTargets(workspace, connections, agents);
    expect(targets.map((t) => t.available)).toEqual(available);
    expect(remoteFallback(workspace, 'gemini', targets)).toBe(fallback);
  });
});

describe('labels and quick inserts', () => {
  it.each([
    ['workspace-write', [], '工作区写入'],
    ['on-request', [], 'On Request'],
    ['never__ask-me', [], 'Never Ask Me'],
    ['plan', [{ value: 'plan', label: 'Plan only', source: 'runtime' }], 'Plan only'],
  ])('permission %s reads %s', (value, options, label) => {
    expect(permissionLabel(value, options)).toBe(label);
  });

  it.each([
    ['', '#', '#'],
    ['  ', '!', '!'],
    ['fix it  ', '#', 'fix it\n#'],
    ['', '@', '@'],
    ['fix', '/', 'fix /'],
    ['fix ', '$', 'fix $'],
  ])('%j with %s becomes %j', (draft, trigger, next) => {
    expect(insertTrigger(draft, trigger)).toBe(next);
  });

  it('offers the skill trigger only for a concrete CLI', () => {
    expect(quickInserts('auto').map((q) => q.trigger)).toEqual(['@', '/', '#', '!']);
    expect(quickInserts('claude').map((q) => q.trigger)).toEqual(['@', '/', '#', '!', '$']);
  });
});
