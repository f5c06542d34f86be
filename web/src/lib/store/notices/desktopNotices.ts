// Desktop notices for finished replies and available updates, shown only when permitted and while
// the main window is not in front; inside the shell through its notification facility.

import { getShell, hasInjectedShell } from '../../bridge/shell';
import { cutAtCodePoint } from '../../chat/cliText';
import { cliTitle } from '../../clis';

export type NotificationPermissionState = 'granted' | 'default' | 'denied' | 'unsupported';

export interface CompletionNotice {
  cliId: string;
  workspaceName: string;
  tabTitle: string;
  exitCode: number | null;
  content: string;
  durationMs: number | null;
}

// ---- focus tracker ----

let focused = true;
let tracking: Promise<void> | null = null;

function documentFocused(): boolean {
  return document.visibilityState === 'visible' && document.hasFocus();
}

function startTracking(): Promise<void> {
  focused = documentFocused();
  window.addEventListener('focus', () => (focused = true));
  window.addEventListener('blur', () => (focused = false));
  document.addEventListener('visibilitychange', () => (focused = documentFocused()));
  if (!hasInjectedShell()) return Promise.resolve();
  return (async () => {
    try {
      const win = getShell().window;
      focused = await win.isFocused();
      await win.onFocusChanged((value) => (focused = value));
    } catch {
      focused = documentFocused();
    }
  })();
}

export async function isWindowFocused(): Promise<boolean> {
  if (typeof window === 'undefined' || typeof document === 'undefined') return true;
  tracking ??= startTracking();
  await tracking;
  return focused;
}

/** Test hook: forget the one-time initialisation. */
export function resetFocusTrackerForTests(): void {
  tracking = null;
  focused = true;
}

// ---- permission ----

function browserNotification(): typeof Notification | undefined {
  return typeof window !== 'undefined' && 'Notification' in window ? window.Notification : undefined;
}

export async function checkNotificationPermission(): Promise<NotificationPermissionState> {
  if (hasInjectedShell()) {
    try {
      return (await getShell().notification.isPermissionGranted()) ? 'granted' : 'default';
    } catch {
      return 'unsupported';
    }
  }
  const api = browserNotification();
  return api ? api.permission : 'unsupported';
}

export async function requestNotificationPermission(): Promise<NotificationPermissionState> {
  if (hasInjectedShell()) {
    try {
      const shell = getShell();
      if (await shell.notification.isPermissionGranted()) return 'granted';
      return await shell.notification.requestPermission();
    } catch {
      return 'unsupported';
    }
  }
  const api = browserNotification();
  if (!api) return 'unsupported';
  if (api.permission === 'granted') return 'granted';
  return api.requestPermission();
}

// ---- texts ----

export function formatDuration(durationMs: number | null | undefined): string {
  if (typeof durationMs !== 'number' || !Number.isFinite(durationMs) || durationMs <= 0) return '';
  if (durationMs < 1000) return `${durationMs}ms`;
  if (durationMs < 10000) return `${(durationMs / 1000).toFixed(1)}s`;
  if (durationMs < 60000) return `${Math.round(durationMs / 1000)}s`;
  const total = Math.round(durationMs / 1000);
  const minutes = Math.floor(total / 60);
  const rest = total % 60;
  return rest === 0 ? `${minutes}m` : `${minutes}m ${rest}s`;
}

function shortName(text: string): string {
  const flat = text.replace(/\s+/g, ' ').trim();
  return flat.length > 48 ? `${cutAtCodePoint(flat, 47).trimEnd()}…` : flat;
}

export function completionNoticeText(notice: CompletionNotice): { title: string; body: string } {
  const failed = notice.exitCode !== null && notice.exitCode !== undefined && notice.exitCode !== 0;
  const name = cliTitle(notice.cliId);
  const title = `${name}${failed ? ' failed' : ' finished'}`;
  const body = [
    shortName(notice.workspaceName || notice.tabTitle),
    failed ? `exit ${notice.exitCode}` : 'reply ready',
    formatDuration(notice.durationMs),
  ]
    .filter((part) => part !== '')
    .join(' • ');
  return { title, body };
}

async function show(title: string, body: string, tag: string): Promise<boolean> {
  if ((await checkNotificationPermission()) !== 'granted' || (await isWindowFocused())) return false;
  if (hasInjectedShell()) {
    try {
      await getShell().notification.sendNotification({ title, body });
      return true;
    } catch {
      return false;
    }
  }
  const api = browserNotification();
  if (!api) return false;
  new api(title, { body, tag });
  return true;
}

export function notifyTurnCompletion(notice: CompletionNotice): Promise<boolean> {
  const { title, body } = completionNoticeText(notice);
  return show(title, body, `terminal:${notice.tabTitle}:${notice.cliId}`);
}

export function notifyUpdateAvailable({ version }: { version: string }): Promise<boolean> {
  return show('Quarrow update available', `Version ${version} is ready to install.`, `update:${version}`);
}
