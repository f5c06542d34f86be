// The general settings page's working copy and the rules of its fields.

import type { AppSettings } from '../../lib/bridge/types';
import { CLI_IDS, cliName } from '../../lib/clis';
import { settingsDefaults } from '../../lib/settingsDefaults';

/** The page's copy of the settings while they are edited; the save button sends it. */
export type WorkingSettings = AppSettings;

export const BROWSER_CHOICES = [
  { id: 'default', label: 'System default' },
  { id: 'chrome', label: 'Google Chrome' },
  { id: 'edge', label: 'Microsoft Edge' },
  { id: 'firefox', label: 'Firefox' },
  { id: 'custom', label: 'Custom command' },
] as const;

export const DEFAULT_CLI_CHOICES: readonly { id: string; label: string }[] = [
  ...CLI_IDS.map((id) => ({ id, label: cliName(id) })),
  { id: 'auto', label: 'Auto' },
];

export const PORT_RANGE_ERROR = '端口必须在 1 到 65535 之间。';

function browserText(value: unknown): string {
  const text = typeof value === 'string' ? value.trim() : '';
  return text || settingsDefaults.externalLinkBrowser;
}

export function workingCopy(settings: AppSettings): WorkingSettings {
  return {
    ...settings,
    externalLinkBrowser: browserText(settings.externalLinkBrowser),
    cliPaths: { ...settings.cliPaths },
    notificationConfig: { ...settings.notificationConfig },
    updateConfig: { ...settings.updateConfig },
  };
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

/**
 * The working copy moved onto newly stored settings (another page's save): each field the user
 * changed since `before` keeps the user's value, every other field shows the stored one.
 */
export function rebaseWorking(
  working: WorkingSettings,
  before: AppSettings,
  stored: AppSettings,
): WorkingSettings {
  const was = workingCopy(before) as unknown as Record<string, unknown>;
  const mine = working as unknown as Record<string, unknown>;
  const out = workingCopy(stored) as unknown as Record<string, unknown>;
  for (const key of Object.keys(mine)) {
    const [m, w, now] = [mine[key], was[key], out[key]];
    if (isObject(m) && isObject(w) && isObject(now)) {
      const inner = { ...now };
      for (const k of Object.keys(m)) if (!same(m[k], w[k])) inner[k] = m[k];
      out[key] = inner;
    } else if (!same(m, w)) {
      out[key] = m;
    }
  }
  return out as unknown as WorkingSettings;
}

export function isChanged(working: AppSettings, stored: AppSettings): boolean {
  return JSON.stringify(working) !== JSON.stringify(stored);
}

export function browserChoice(externalLinkBrowser: string): string {
  const id = externalLinkBrowser.trim().toLowerCase();
  return BROWSER_CHOICES.some((c) => c.id === id && c.id !== 'custom') ? id : 'custom';
}

export function splitRecipients(text: string): string[] {
  return text
    .split(/[\r\n,;]+/)
    .map((part) => part.trim())
    .filter(Boolean);
}

/** The slider's value as stored: 1 to 20, and the default for anything that reads as 0 or as no number. */
export function historyDepth(raw: string): number {
  const n = Number.parseInt(raw, 10);
  if (!Number.isFinite(n) || n === 0) return settingsDefaults.modelChatContextTurnLimit;
  return Math.min(20, Math.max(1, n));
}

/** A port typed into a field: an integer of 1..65535, else the refusal. */
export function checkedPort(text: string): { port: number } | { error: string } {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return { error: PORT_RANGE_ERROR };
  const port = Number(trimmed);
  return port >= 1 && port <= 65535 ? { port } : { error: PORT_RANGE_ERROR };
}

/** The settings the save button sends, built from the working copy and the recipients text. */
export function settingsToSave(working: WorkingSettings, recipientsText: string): WorkingSettings {
  const mail = working.notificationConfig;
  const trimmed = (v: string) => (typeof v === 'string' ? v.trim() : v);
  return {
    ...working,
    externalLinkBrowser: working.externalLinkBrowser.trim() || settingsDefaults.externalLinkBrowser,
    notificationConfig: {
      ...mail,
      smtpHost: trimmed(mail.smtpHost),
      smtpUsername: trimmed(mail.smtpUsername),
      smtpFrom: trimmed(mail.smtpFrom),
      emailRecipients: splitRecipients(recipientsText),
    },
  };
}

/** A failure's text: an error object's message, a native error text as it came, else the fallback. */
export function failureMessage(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'string' && error.trim()) return error;
  return fallback;
}
