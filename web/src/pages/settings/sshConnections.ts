// The SSH connection form: defaults, the checks before a save, and the saved list.

import { PORT_RANGE_ERROR } from './generalSettings';

export type AuthMode = 'agent' | 'identityFile' | 'password';

export interface CliPathsDetection {
  codex: string | null;
  claude: string | null;
  gemini: string | null;
}

export interface SshConnection {
  id: string;
  name: string;
  host: string;
  port: number;
  username: string;
  authMode: AuthMode;
  identityFile: string;
  password: string;
  proxyJump: string;
  remoteShell: string;
  labels: string[];
  createdAt: string;
  updatedAt: string;
  lastValidatedAt: string | null;
  detectedCliPaths: CliPathsDetection;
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
  };
}

/** A stored record in the form's shape: every field missing from it takes the default. */
export function connectionFrom(record: Record<string, unknown>): SshConnection {
  const base = blankConnection();
  const text = (key: keyof SshConnection) =>
    typeof record[key] === 'string' ? (record[key] as string) : (base[key] as string);
  const paths = (record.detectedCliPaths ?? {}) as Record<string, unknown>;
  const path = (id: keyof CliPathsDetection) =>
    typeof paths[id] === 'string' ? (paths[id] as string) : null;
  const mode = record.authMode;
  return {
    ...base,
    id: text('id'),
    name: text('name'),
    host: text('host'),
    port: typeof record.port === 'number' ? record.port : 22,
    username: text('username'),
    authMode: mode === 'identityFile' || mode === 'password' ? mode : 'agent',
    identityFile: text('identityFile'),
    password: text('password'),
    proxyJump: text('proxyJump'),
    remoteShell: text('remoteShell'),
    labels: Array.isArray(record.labels)
      ? record.labels.filter((l): l is string => typeof l === 'string')
      : [],
    createdAt: text('createdAt'),
    updatedAt: text('updatedAt'),
    lastValidatedAt: typeof record.lastValidatedAt === 'string' ? record.lastValidatedAt : null,
    detectedCliPaths: { codex: path('codex'), claude: path('claude'), gemini: path('gemini') },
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
