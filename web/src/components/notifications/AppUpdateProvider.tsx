import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import {
  checkForUpdate,
  downloadAndInstallUpdate,
  relaunchApp,
  releaseUpdate as release,
  updaterConfigured,
  updaterSupported,
  type AppUpdate,
} from '../../lib/services/appUpdater';
import { repeat } from '../../lib/requests/polling';
import { notifyUpdateAvailable } from '../../lib/store/notices/desktopNotices';
import { usePageStore } from '../../lib/store/store';
import {
  AUTO_CHECK_INTERVAL_MS,
  LATEST_VISIBLE_MS,
  UPDATER_TEXTS,
  errorMessage,
  type UpdateState,
} from './updateState';

export interface CheckOptions {
  silent?: boolean;
  userInitiated?: boolean;
  announceNoUpdate?: boolean;
}

export interface AppUpdateValue {
  supported: boolean;
  configured: boolean;
  state: UpdateState;
  checkForUpdates(options?: CheckOptions): Promise<void>;
  startUpdate(): Promise<void>;
  dismissUpdate(): void;
}

const AppUpdateContext = createContext<AppUpdateValue | null>(null);

export function useAppUpdate(): AppUpdateValue {
  const value = useContext(AppUpdateContext);
  if (!value) throw new Error('useAppUpdate must be used within AppUpdateProvider.');
  return value;
}

const BUSY = new Set(['downloading', 'installing', 'restarting']);

/** Holds the updater's state for the whole page and runs the automatic checks. */
export function AppUpdateProvider({ children }: { children: ReactNode }) {
  const supported = updaterSupported();
  // The shell says whether a feed and key were given; the page holds no key of its own.
  const [configured, setConfigured] = useState(false);
  const [state, setStateValue] = useState<UpdateState>({ stage: 'idle' });
  const stateRef = useRef(state);
  const handle = useRef<AppUpdate | null>(null);
  const latestTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const notifiedVersion = useRef<string | null>(null);
  const settings = usePageStore((s) => s.settings);
  const autoCheck = settings !== null && settings.updateConfig?.autoCheckForUpdates !== false;
  const notifyOn = settings?.updateConfig?.notifyOnUpdateAvailable === true;

  const setState = useCallback((next: UpdateState | ((s: UpdateState) => UpdateState)) => {
    const value = typeof next === 'function' ? next(stateRef.current) : next;
    stateRef.current = value;
    setStateValue(value);
  }, []);

  useEffect(() => {
    if (!supported) return;
    let live = true;
    updaterConfigured()
      .then((yes) => live && setConfigured(yes))
      .catch(() => live && setConfigured(false));
    return () => {
      live = false;
    };
  }, [supported]);

  const cancelLatest = () => {
    if (latestTimer.current) clearTimeout(latestTimer.current);
    latestTimer.current = null;
  };
  useEffect(() => cancelLatest, []);

  const checkForUpdates = useCallback(
    async (options: CheckOptions = {}) => {
      const { silent = false, userInitiated = false, announceNoUpdate = false } = options;
      if (!supported) {
        if (userInitiated) setState({ stage: 'error', error: UPDATER_TEXTS.checkUnsupported });
        return;
      }
      // Without a feed there is nothing to check; the settings row says so, no card repeats it.
      if (!configured) return;
      if (BUSY.has(stateRef.current.stage)) return;
      if (!silent) {
        cancelLatest();
        setState({ stage: 'checking' });
      }
      let found: AppUpdate | null = null;
      let kept = false;
      try {
        found = await checkForUpdate();
        if (!found) {
          if (announceNoUpdate) {
            setState({ stage: 'latest' });
            cancelLatest();
            latestTimer.current = setTimeout(() => {
              latestTimer.current = null;
              setState({ stage: 'idle' });
            }, LATEST_VISIBLE_MS);
          } else if (!silent) {
            setState({ stage: 'idle' });
          }
          return;
        }
        if (handle.current && handle.current.rid !== found.rid) release(handle.current);
        handle.current = found;
        kept = true;
        setState({ stage: 'available', version: found.version });
      } catch (error) {
        if (!silent) setState({ stage: 'error', error: errorMessage(error) });
        else if (stateRef.current.stage === 'checking') setState({ stage: 'idle' });
      } finally {
        if (!kept) release(found);
      }
    },
    [supported, configured, setState],
  );

  const startUpdate = useCallback(async () => {
    if (!supported) return setState({ stage: 'error', error: UPDATER_TEXTS.installUnsupported });
    if (!configured) return setState({ stage: 'error', error: UPDATER_TEXTS.installUnconfigured });
    if (!handle.current) await checkForUpdates({ userInitiated: true });
    const update = handle.current;
    if (!update) return;
    setState((s) => ({ ...s, stage: 'downloading', progress: { downloadedBytes: 0 }, error: undefined }));
    try {
      await downloadAndInstallUpdate(update, (p) => {
        if (p.event === 'Started')
          setState((s) => ({
            ...s,
            progress: { totalBytes: p.data.contentLength ?? undefined, downloadedBytes: 0 },
          }));
        else if (p.event === 'Progress')
          setState((s) => ({
            ...s,
            progress: {
              totalBytes: s.progress?.totalBytes,
              downloadedBytes: (s.progress?.downloadedBytes ?? 0) + (p.data.chunkLength ?? 0),
            },
          }));
        else if (p.event === 'Finished') setState((s) => ({ ...s, stage: 'installing' }));
      });
      setState((s) => ({ ...s, stage: 'restarting' }));
      await relaunchApp();
    } catch (error) {
      setState((s) => ({ ...s, stage: 'error', error: errorMessage(error) }));
    }
  }, [supported, configured, checkForUpdates, setState]);

  const dismissUpdate = useCallback(() => {
    cancelLatest();
    release(handle.current);
    handle.current = null;
    setState({ stage: 'idle' });
  }, [setState]);

  useEffect(() => {
    if (!supported || !configured || !autoCheck) return;
    void checkForUpdates({ silent: true });
    return repeat(() => void checkForUpdates({ silent: true }), AUTO_CHECK_INTERVAL_MS);
  }, [supported, configured, autoCheck, checkForUpdates]);

  useEffect(() => {
    if (state.stage !== 'available' || !state.version || !notifyOn) return;
    if (notifiedVersion.current === state.version) return;
    notifiedVersion.current = state.version;
    void notifyUpdateAvailable({ version: state.version }).catch(() => false);
  }, [state.stage, state.version, notifyOn]);

  const value = useMemo(
    () => ({ supported, configured, state, checkForUpdates, startUpdate, dismissUpdate }),
    [supported, configured, state, checkForUpdates, startUpdate, dismissUpdate],
  );
  return <AppUpdateContext.Provider value={value}>{children}</AppUpdateContext.Provider>;
}
