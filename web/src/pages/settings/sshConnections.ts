// The SSH connection form: defaults, the checks before a save, and the saved list.

import type {
  CliPathsDetection,
  SshAuthMode,
  SshConnectionConfig,
  SshConnectionTestResult,
} from '../../lib/bridge/contract.gen';
import { PORT_RANGE_ERROR } from './generalSettings';

export type AuthMode = SshAuthMode;
export type { CliPathsDetection };

/** A saved connection with its sign-in mode read as one the form offers. */
export interface SshConnection extends Omit<SshConnectionConfig, 'authMode'> {
  authMode: AuthMode;
}

export const NO_PATHS: CliPathsDetection = { codex: null, claude: null, gemini: null };

export function newConnectionId(): string {
  return `ssh-${Math.random().toString(36).slice(2, 10)}`;
}

export function blankConnection(now = new Date().toISOString()): SshConnection {
  return {
    id: newConnectionId(),
    name: '',
    host: '',
    port: 22,
    username: '',
    authMode: 'agent',
    identityFile: '',
    password: '',
    proxyJump: '',
    remoteShell: 'bash',
    labels: [],
    createdAt: now,
    updatedAt: now,
    lastValidatedAt: null,
    detectedCliPaths: { ...NO_PATHS },
    lastTestFailure: null,
  };
}

/** A stored record in the form's shape: a sign-in mode the form does not offer reads as the agent. */
export function connectionFrom(record: SshConnectionConfig): SshConnection {
  const mode = record.authMode;
  return {
    ...record,
    authMode: mode === 'identityFile' || mode === 'password' ? mode : 'agent',
    detectedCliPaths: { ...record.detectedCliPaths },
  };
}

/** The port field: empty reads as 22, and so does anything that is no number or is 0. */
export function portFromInput(text: string): number {
  const n = Number.parseInt(text.trim() === '' ? '22' : text, 10);
  return !Number.isFinite(n) || n === 0 ? 22 : n;
}

export function splitLabels(text: string): string[] {
  return text
    .split(',')
    .map((l) => l.trim())
    .filter(Boolean);
}

const CONNECTION_KEYS = [
  'host',
  'port',
  'username',
  'authMode',
  'identityFile',
  'password',
  'proxyJump',
  'remoteShell',
] as const;

/** The record a save writes, or the first check that fails. */
export function recordToSave(
  form: SshConnection,
  labelsText: string,
  saved: SshConnection | undefined,
  now = new Date().toISOString(),
): { record: SshConnection } | { error: string } {
  if (!form.name.trim() || !form.host.trim() || !form.username.trim())
    return { error: '请至少填写名称、主机和用户名。' };
  if (form.authMode === 'identityFile' && !form.identityFile.trim())
    return { error: '使用密钥文件模式时需要填写 Identity file。' };
  if (form.authMode === 'password' && form.password === '') return { error: '使用密码模式时需要填写密码。' };
  const port = Number.isFinite(form.port) ? Math.round(form.port) : 22;
  if (port < 1 || port > 65535) return { error: PORT_RANGE_ERROR };
  const record: SshConnection = {
    ...form,
    name: form.name.trim(),
    host: form.host.trim(),
    username: form.username.trim(),
    identityFile: form.identityFile.trim(),
    proxyJump: form.proxyJump.trim(),
    remoteShell: form.remoteShell.trim() || 'bash',
    labels: splitLabels(labelsText),
    port,
    updatedAt: now,
    createdAt: form.createdAt || now,
  };
  if (saved && CONNECTION_KEYS.some((k) => saved[k] !== record[k])) {
    record.lastValidatedAt = null;
    record.detectedCliPaths = { ...NO_PATHS };
    record.lastTestFailure = null;
  }
  return { record };
}

/** The list with this record in place of its saved entry, or first when it is new. */
export function withConnection<T extends { id: string }>(list: T[], record: T): T[] {
  return list.some((c) => c.id === record.id)
    ? list.map((c) => (c.id === record.id ? record : c))
    : [record, ...list];
}

export function locationLabel(c: Pick<SshConnection, 'username' | 'host'>): string {
  return `${c.username.trim() || 'user'}@${c.host.trim() || 'host'}`;
}

/** Why a test's answer failed, in the host's and ssh's words; null when it passed. */
export function testFailure(answer: SshConnectionTestResult): string | null {
  if (answer.errors.length > 0) return answer.errors.join('\n');
  if (!answer.reachable) return '主机不可达。';
  if (!answer.authOk) return '认证失败。';
  if (!answer.pythonOk) return '远程主机上找不到 python3。';
  return null;
}

/** What a workspace's row says of its connection's last failed test, or null. */
export function connectionProblem(
  workspace: { locationKind: string; connectionId?: string | null },
  connections: readonly Pick<SshConnectionConfig, 'id' | 'lastTestFailure'>[],
): string | null {
  if (workspace.locationKind !== 'ssh') return null;
  const failure = connections.find((c) => c.id === workspace.connectionId)?.lastTestFailure;
  return failure ? `连接测试未通过：${failure}` : null;
}
