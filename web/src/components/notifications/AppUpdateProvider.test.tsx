// @vitest-environment jsdom
import { act, useEffect } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ShellUpdate, UpdateProgress } from '../../lib/bridge/shell';
import type { AppSettings } from '../../lib/bridge/types';
import { partly } from '../../lib/partly';
import { pageStore } from '../../lib/store/store';
import { AppUpdateProvider, useAppUpdate, type AppUpdateValue } from './AppUpdateProvider';
import { NotificationStack } from './NotificationStack';
import { AUTO_CHECK_INTERVAL_MS } from './updateState';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The shell's updater as the page sees it; each test scripts its answers.
function fakeShell() {
  const log: string[] = [];
  const shell = {
    checks: [] as (() => Promise<ShellUpdate | null>)[],
    downloads: [] as ((emit: (p: UpdateProgress) => void) => Promise<void>)[],
    log,
    updater: {
      configured: async () => true,
      check: () => {
        log.push('check');
        const next = shell.checks.shift();
        return next ? next() : Promise.resolve(null);
      },
      downloadAndInstall: (rid: number, emit: (p: UpdateProgress) => void) => {
        log.push(`download ${rid}`);
        const next = shell.downloads.shift();
        return next ? next(emit) : Promise.resolve();
      },
      close: async (rid: number) => void log.push(`close ${rid}`),
    },
    process: { relaunch: async () => void log.push('relaunch') },
    notification: {
      isPermissionGranted: async () => true,
      requestPermission: async () => 'granted',
      sendNotification: async (n: { title: string; body?: string }) => void log.push(`notify ${n.body}`),
    },
    window: { isFocused: async () => false },
    app: { getVersion: async () => '0.1.0' },
  };
  return shell;
}

let root: Root | null = null;
let container: HTMLDivElement;
let shell: ReturnType<typeof fakeShell>;
let current: AppUpdateValue;

function Probe() {
  const value = useAppUpdate();
  useEffect(() => {
    current = value;
  });
  return null;
}

const update = (version: string, rid = 1): ShellUpdate => ({ rid, version, currentVersion: '0.1.0' });
const settle = () => act(async () => vi.advanceTimersByTimeAsync(0));
const text = () => container.textContent ?? '';

async function mount(updateConfig: Record<string, unknown>) {
  pageStore.store.setState({ settings: partly<AppSettings>({ updateConfig }) });
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () => {
    root?.render(
      <AppUpdateProvider>
        <Probe />
        <NotificationStack />
      </AppUpdateProvider>,
    );
  });
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers();
  shell = fakeShell();
  Object.defineProperty(window, '__QUARROW_SHELL__', { value: shell, configurable: true });
});

afterEach(() => {
  act(() => root?.unmount());
  container.remove();
  root = null;
  delete (window as { __QUARROW_SHELL__?: unknown }).__QUARROW_SHELL__;
  pageStore.store.setState({ settings: null });
  vi.useRealTimers();
});

describe('the update provider', () => {
  it('checks silently at once and every six hours, and sends one reminder per version', async () => {
    shell.checks.push(
      async () => update('3.2.0', 1),
      async () => update('3.2.0', 2),
    );
    await mount({ autoCheckForUpdates: true, notifyOnUpdateAvailable: true });
    expect(current.state).toEqual({ stage: 'available', version: '3.2.0' });
    expect(text()).toContain('发现新版本，可以现在下载安装。');
    await act(async () => vi.advanceTimersByTimeAsync(AUTO_CHECK_INTERVAL_MS));
    expect(shell.log).toEqual(['check', 'notify Version 3.2.0 is ready to install.', 'check', 'close 1']);
  });

  it('stops the timer when automatic checks are turned off and checks at once when they come back', async () => {
    await mount({ autoCheckForUpdates: true });
    expect(shell.log).toEqual(['check']);
    await act(async () =>
      pageStore.store.setState({
        settings: partly<AppSettings>({ updateConfig: { autoCheckForUpdates: false } }),
      }),
    );
    await act(async () => vi.advanceTimersByTimeAsync(AUTO_CHECK_INTERVAL_MS * 2));
    expect(shell.log).toEqual(['check']);
    await act(async () => pageStore.store.setState({ settings: partly<AppSettings>({ updateConfig: {} }) }));
    await settle();
    expect(shell.log).toEqual(['check', 'check']);
  });

  it('shows the up-to-date card of a manual check for two seconds', async () => {
    await mount({ autoCheckForUpdates: false });
    await act(async () => current.checkForUpdates({ userInitiated: true, announceNoUpdate: true }));
    expect(text()).toContain('当前已经是最新版本。');
    await act(async () => vi.advanceTimersByTimeAsync(1999));
    expect(current.state.stage).toBe('latest');
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(current.state.stage).toBe('idle');
    expect(container.querySelector('[role="region"]')).toBeNull();
  });

  it('retries a failed download with the kept handle, without a new check, then restarts', async () => {
    shell.checks.push(async () => update('4.0.0', 7));
    shell.downloads.push(
      async (emit) => {
        emit({ event: 'Started', data: { contentLength: null } });
        emit({ event: 'Progress', data: { chunkLength: 3_145_728 } });
        throw 'the update signature does not match the downloaded file';
      },
      async (emit) => {
        emit({ event: 'Started', data: { contentLength: 10 } });
        emit({ event: 'Progress', data: { chunkLength: 10 } });
        emit({ event: 'Finished' });
      },
    );
    await mount({ autoCheckForUpdates: false });
    await act(async () => current.checkForUpdates({ userInitiated: true }));
    await act(async () => current.startUpdate());
    expect(current.state).toMatchObject({
      stage: 'error',
      version: '4.0.0',
      error: 'the update signature does not match the downloaded file',
      progress: { downloadedBytes: 3_145_728 },
    });
    expect(text()).toContain('更新失败，请重试。');
    await act(async () => current.startUpdate());
    expect(current.state.stage).toBe('restarting');
    expect(shell.log).toEqual(['check', 'download 7', 'download 7', 'relaunch']);
  });

  it('reports why a manual check cannot run outside the shell', async () => {
    delete (window as { __QUARROW_SHELL__?: unknown }).__QUARROW_SHELL__;
    await mount({});
    await act(async () => current.checkForUpdates({ userInitiated: true }));
    expect(current.state).toEqual({ stage: 'error', error: '当前环境不支持桌面更新检查。' });
    await act(async () => current.checkForUpdates({ silent: true }));
    expect(current.state.stage).toBe('error');
  });
});
