// The browser fallback's settings: their defaults, the normalisation of what a page sends or
// stored, and the stored form that keeps secrets in page memory only.

import type {
  CliPaths,
  CustomAgentConfig,
  CustomPromptTemplate,
  SshConnectionConfig,
} from '../bridge/contract.gen';
import type { AppSettings } from '../bridge/types';
import { normalizeProviderList } from '../providers';
import { isCliId } from '../clis';
import { settingsDefaults } from '../settingsDefaults';
import { clone } from './fallbackState';
import { isObj } from './shaped';

export function defaultSettings(projectRoot: string): AppSettings {
  return { ...structuredClone(settingsDefaults), projectRoot };
}

const nonBlank = (v: unknown) => (typeof v === 'string' && v.trim() ? v.trim() : null);
const positive = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : d);
const finiteOrNull = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const texts = (v: unknown) =>
  Array.isArray(v) ? v.map(nonBlank).filter((t): t is string => t !== null) : [];

export function normalizeSettings(value: unknown, projectRoot: string): AppSettings {
  const defaults = defaultSettings(projectRoot);
  if (!isObj(value)) return defaults;
  const now = new Date().toISOString();
  const mail = isObj(value.notificationConfig) ? value.notificationConfig : {};
  const dMail = defaults.notificationConfig;
  const update = isObj(value.updateConfig) ? value.updateConfig : {};
  const dUpdate = defaults.updateConfig;
  const ssh = Array.isArray(value.sshConnections)
    ? value.sshConnections.filter(isObj).flatMap((c): SshConnectionConfig[] => {
        const id = nonBlank(c.id);
        const host = nonBlank(c.host);
        const username = nonBlank(c.username);
        if (!id || !host || !username) return [];
        const paths = isObj(c.detectedCliPaths) ? c.detectedCliPaths : {};
        const text = (v: unknown) => (typeof v === 'string' ? v : '');
        return [
          {
            id,
            name: nonBlank(c.name) ?? host,
            host,
            port:
              typeof c.port === 'number' && Number.isFinite(c.port) && c.port > 0 ? Math.round(c.port) : 22,
            username,
            authMode: c.authMode === 'identityFile' || c.authMode === 'password' ? c.authMode : 'agent',
            identityFile: text(c.identityFile),
            password: text(c.password),
            proxyJump: text(c.proxyJump),
            remoteShell: nonBlank(c.remoteShell) ?? 'bash',
            labels: texts(c.labels),
            createdAt: nonBlank(c.createdAt) ?? now,
            updatedAt: nonBlank(c.updatedAt) ?? now,
            lastValidatedAt: nonBlank(c.lastValidatedAt),
            detectedCliPaths: {
              codex: nonBlank(paths.codex),
              claude: nonBlank(paths.claude),
              gemini: nonBlank(paths.gemini),
            },
            lastTestFailure: nonBlank(c.lastTestFailure),
          },
        ];
      })
    : [];
  const agents = Array.isArray(value.customAgents)
    ? value.customAgents.filter(isObj).flatMap((a): CustomAgentConfig[] => {
        const id = nonBlank(a.id);
        const name = nonBlank(a.name);
        if (!id || !name) return [];
        return [
          {
            id,
            name,
            prompt: nonBlank(a.prompt),
            icon: nonBlank(a.icon),
            createdAt: finiteOrNull(a.createdAt),
          },
        ];
      })
    : [];
  const prompts = Array.isArray(value.customPrompts)
    ? value.customPrompts.filter(isObj).flatMap((p): CustomPromptTemplate[] => {
        const id = nonBlank(p.id);
        const name = nonBlank(p.name);
        if (!id || !name) return [];
        const scope = p.scope === 'workspace' ? 'workspace' : 'global';
        return [
          {
            id,
            name,
            description: nonBlank(p.description),
            argumentHint: nonBlank(p.argumentHint),
            content: typeof p.content === 'string' ? p.content : '',
            scope,
            workspaceId: scope === 'workspace' ? nonBlank(p.workspaceId) : null,
            createdAt: finiteOrNull(p.createdAt),
            updatedAt: finiteOrNull(p.updatedAt),
          },
        ];
      })
    : [];
  const cli = value.defaultNewWorkspaceCli;
  const mailText = (k: 'webhookUrl' | 'smtpHost' | 'smtpUsername' | 'smtpPassword' | 'smtpFrom') => {
    const kept = mail[k];
    return typeof kept === 'string' ? kept : dMail[k];
  };
  const paths = isObj(value.cliPaths) ? value.cliPaths : {};
  const path = (k: keyof CliPaths) => {
    const kept = paths[k];
    return typeof kept === 'string' ? kept : defaults.cliPaths[k];
  };
  return {
    cliPaths: { codex: path('codex'), claude: path('claude'), gemini: path('gemini') },
    sshConnections: ssh,
    customAgents: agents,
    customPrompts: prompts,
    defaultNewWorkspaceCli: cli === 'auto' || isCliId(cli) ? cli : settingsDefaults.defaultNewWorkspaceCli,
    projectRoot: nonBlank(value.projectRoot) ?? projectRoot,
    maxTurnsPerAgent: positive(value.maxTurnsPerAgent, settingsDefaults.maxTurnsPerAgent),
    maxOutputCharsPerTurn: positive(value.maxOutputCharsPerTurn, settingsDefaults.maxOutputCharsPerTurn),
    modelChatContextTurnLimit: positive(
      value.modelChatContextTurnLimit,
      settingsDefaults.modelChatContextTurnLimit,
    ),
    processTimeoutMs: positive(value.processTimeoutMs, settingsDefaults.processTimeoutMs),
    externalLinkBrowser: nonBlank(value.externalLinkBrowser) ?? settingsDefaults.externalLinkBrowser,
    notifyOnTerminalCompletion: value.notifyOnTerminalCompletion === true,
    notificationConfig: {
      notifyOnCompletion: mail.notifyOnCompletion === true,
      webhookEnabled: mail.webhookEnabled === true,
      smtpEnabled: mail.smtpEnabled === true,
      webhookUrl: mailText('webhookUrl'),
      smtpHost: mailText('smtpHost'),
      smtpUsername: mailText('smtpUsername'),
      smtpPassword: mailText('smtpPassword'),
      smtpFrom: mailText('smtpFrom'),
      smtpPort:
        typeof mail.smtpPort === 'number' && Number.isFinite(mail.smtpPort) && mail.smtpPort > 0
          ? Math.round(mail.smtpPort)
          : 587,
      emailRecipients: Array.isArray(mail.emailRecipients) ? texts(mail.emailRecipients) : [],
    },
    updateConfig: {
      autoCheckForUpdates:
        typeof update.autoCheckForUpdates === 'boolean'
          ? update.autoCheckForUpdates
          : dUpdate.autoCheckForUpdates,
      notifyOnUpdateAvailable:
        typeof update.notifyOnUpdateAvailable === 'boolean'
          ? update.notifyOnUpdateAvailable
          : dUpdate.notifyOnUpdateAvailable,
    },
    openaiCompatibleProviders: normalizeProviderList(value.openaiCompatibleProviders, 'openaiCompatible'),
    claudeProviders: normalizeProviderList(value.claudeProviders, 'claude'),
    geminiProviders: normalizeProviderList(value.geminiProviders, 'gemini'),
  };
}

/** The settings as stored: every secret empty; the values stay in page memory. */
export function withoutSecrets(settings: AppSettings): AppSettings {
  const s = clone(settings);
  if (s.notificationConfig) s.notificationConfig.smtpPassword = '';
  for (const c of s.sshConnections ?? []) c.password = '';
  for (const key of ['openaiCompatibleProviders', 'claudeProviders', 'geminiProviders'] as const)
    for (const p of s[key] ?? []) p.apiKey = '';
  return s;
}
