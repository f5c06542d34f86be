// The desktop shell's injected object, installed by the script the shell serves before the page's
// own bundle runs. Nothing here is cached: the object is looked up on every use.

import type { Unsubscribe } from './types';

export interface ShellWindow {
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  startDragging(): Promise<void>;
  isMaximized(): Promise<boolean>;
  isFocused(): Promise<boolean>;
  onResized(cb: (size: { width: number; height: number }) => void): Promise<Unsubscribe>;
  onFocusChanged(cb: (focused: boolean) => void): Promise<Unsubscribe>;
}

export interface ShellNotification {
  isPermissionGranted(): Promise<boolean>;
  requestPermission(): Promise<'granted' | 'denied' | 'default'>;
  sendNotification(n: { title: string; body?: string }): Promise<void>;
}

// The shell's updater: a check answers a handle (or null) that downloads, installs and is released.
export interface ShellUpdate {
  rid: number;
  version: string;
  currentVersion: string;
}
export type UpdateProgress =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength?: number } }
  | { event: 'Finished'; data?: Record<string, never> };

export interface ShellUpdater {
  configured(): Promise<boolean>;
  check(): Promise<ShellUpdate | null>;
  downloadAndInstall(rid: number, onEvent: (progress: UpdateProgress) => void): Promise<void>;
  close(rid: number): Promise<void>;
}

export interface QuarrowShell {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen<T>(event: string, handler: (payload: T) => void): Promise<Unsubscribe>;
  convertFileSrc(path: string): string;
  window: ShellWindow;
  app: { getName(): Promise<string>; getVersion(): Promise<string>; getIdentifier(): Promise<string> };
  notification: ShellNotification;
  process: { relaunch(): Promise<void> };
  // Ends every page's access for good, this one's too; only a new address opens the page again.
  access: { endAll(): Promise<void> };
  updater: ShellUpdater;
}

export const SHELL_GLOBAL = '__QUARROW_SHELL__';
export const PUBLIC_GLOBAL = '__QUARROW__';
// Set by Quarrow's own window before the page loads; a browser on the same address lacks it.
export const OWN_WINDOW_GLOBAL = '__QUARROW_WINDOW__';

type ShellWindowObject = {
  [SHELL_GLOBAL]?: QuarrowShell;
  [PUBLIC_GLOBAL]?: unknown;
  [OWN_WINDOW_GLOBAL]?: unknown;
};

function pageWindow(): ShellWindowObject | undefined {
  return typeof window === 'undefined' ? undefined : (window as unknown as ShellWindowObject);
}

/** True inside the desktop shell: the injected internal object or the public global is present. */
export function isDesktopShell(): boolean {
  const w = pageWindow();
  return w !== undefined && (SHELL_GLOBAL in w || PUBLIC_GLOBAL in w);
}

/** The narrower test of the title strip, window controls and desktop notices. */
export function hasInjectedShell(): boolean {
  const w = pageWindow();
  return w !== undefined && SHELL_GLOBAL in w;
}

/**
 * True only in Quarrow's own window: there alone the window controls act and the desktop's file
 * chooser reaches the user (a browser may sit on another machine, or have no display beside it).
 */
export function isOwnWindow(): boolean {
  const w = pageWindow();
  return w !== undefined && w[OWN_WINDOW_GLOBAL] === true;
}

export function getShell(): QuarrowShell {
  const shell = pageWindow()?.[SHELL_GLOBAL];
  if (!shell) throw new Error('这个窗口里没有 Quarrow 桌面外壳。');
  return shell;
}

export const WINDOW_CONTROLS_OUTSIDE_SHELL =
  'Desktop window controls are only available in the desktop shell.';

/** Every window command goes through this guard; callers swallow its failures. */
export async function windowCommand<T>(run: (win: ShellWindow) => Promise<T>): Promise<T> {
  if (!hasInjectedShell() || !isOwnWindow()) throw new Error(WINDOW_CONTROLS_OUTSIDE_SHELL);
  return run(getShell().window);
}
