import { useCallback, useEffect, useRef, useState } from 'react';
import type { RuntimeLogSession } from '../../lib/bridge/types';
import {
  detectRuntimeProfiles,
  listenToRuntimeLog,
  markRuntimeExit,
  runtimeSession,
  startRuntime,
  stopRuntime,
} from '../../lib/services/runtimeLog';
import {
  RUN_PREFIX,
  appendLog,
  defaultRunState,
  mergeSession,
  outputLine,
  presetOf,
  presetOptions,
  scanMarker,
  type RunConsoleState,
  type RuntimeProfile,
} from './runConsoleState';

const CONSOLE_TERMINAL = 'runtime-console';
const NO_PROFILES: RuntimeProfile[] = [];

function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** One run-console state per workspace, following the active one. */
export function useRunConsole(workspaceId: string | null) {
  const [states, setStates] = useState<Record<string, RunConsoleState>>({});
  // Read by the event handlers; the profile list shown is kept in state beside it.
  const profiles = useRef<Record<string, RuntimeProfile[]>>({});
  const [shownProfiles, setShownProfiles] = useState<Record<string, RuntimeProfile[]>>({});
  const tails = useRef<Record<string, string>>({});
  const active = useRef(workspaceId);
  useEffect(() => {
    active.current = workspaceId;
  });

  const update = useCallback((id: string, change: (s: RunConsoleState) => RunConsoleState) => {
    setStates((all) => ({ ...all, [id]: change(all[id] ?? defaultRunState()) }));
  }, []);

  useEffect(() => {
    return listenToRuntimeLog({
      onOutput: (event) => {
        if (event.terminalId !== CONSOLE_TERMINAL) return;
        const id = event.workspaceId;
        const scan = scanMarker(tails.current[id] ?? '', event.data);
        tails.current[id] = scan.tail;
        update(id, (s) => outputLine(appendLog(s, event.data), scan));
        if (scan.code !== null) markRuntimeExit(id, scan.code);
      },
      onSession: (session: RuntimeLogSession) =>
        update(session.workspaceId, (s) =>
          mergeSession(s, session, profiles.current[session.workspaceId] ?? []),
        ),
    });
  }, [update]);

  // A change of workspace hides every panel whose process is not running, from the first frame.
  const [seenWorkspace, setSeenWorkspace] = useState(workspaceId);
  if (seenWorkspace !== workspaceId) {
    setSeenWorkspace(workspaceId);
    setStates((all) => {
      const next = { ...all };
      for (const [id, s] of Object.entries(all))
        if (s.visible && s.status !== 'running' && s.status !== 'starting')
          next[id] = { ...s, visible: false };
      return next;
    });
  }

  // Gives the workspace's profiles, or null once another workspace is active.
  const loadProfiles = useCallback(
    async (id: string): Promise<RuntimeProfile[] | null> => {
      const list: RuntimeProfile[] = await detectRuntimeProfiles(id);
      if (active.current !== id) return null;
      profiles.current[id] = list;
      setShownProfiles((all) => ({ ...all, [id]: list }));
      update(id, (s) => {
        const preset = presetOf(s.commandInput, list);
        return {
          ...s,
          commandPresetId:
            s.commandPresetId !== 'custom' && s.commandPresetId !== 'auto' ? s.commandPresetId : preset,
        };
      });
      return list;
    },
    [update],
  );

  useEffect(() => {
    if (!workspaceId) return;
    const id = workspaceId;
    void loadProfiles(id).then((list) => {
      if (!list) return;
      return runtimeSession(id).then((session) => {
        if (session && active.current === id) update(id, (s) => mergeSession(s, session, list));
      });
    });
  }, [workspaceId, loadProfiles, update]);

  // A workspace the page has just added is saved a moment after it becomes active; asked
  // before that, the native side answers for the start-up folder. Showing the panel asks again.
  const visible = Boolean(workspaceId && states[workspaceId]?.visible);
  useEffect(() => {
    if (workspaceId && visible) void loadProfiles(workspaceId);
  }, [workspaceId, visible, loadProfiles]);

  const state = (workspaceId && states[workspaceId]) || defaultRunState();
  const list = (workspaceId && shownProfiles[workspaceId]) || NO_PROFILES;

  const run = useCallback(
    async (command?: string) => {
      const id = active.current;
      if (!id) return;
      const current = states[id] ?? defaultRunState();
      const line = (command ?? current.commandInput).trim();
      const known = profiles.current[id] ?? [];
      const profile = known.find((p) => p.id === current.commandPresetId);
      const byProfile = profile && (line === '' || line === profile.defaultCommand.trim());
      tails.current[id] = '';
      update(id, (s) =>
        appendLog(
          {
            ...s,
            visible: true,
            status: 'starting',
            commandPreview: null,
            commandInput: line,
            commandPresetId: presetOf(line, known, byProfile ? profile.id : null),
            error: null,
            exitCode: null,
            truncated: false,
            autoScroll: true,
          },
          `\n${RUN_PREFIX} Starting at ${new Date().toLocaleTimeString()}\n`,
        ),
      );
      try {
        const session = await startRuntime(
          id,
          byProfile ? { profileId: profile.id } : { commandOverride: line === '' ? null : line },
        );
        update(id, (s) => {
          const merged = mergeSession(s, session, known);
          // Output may have ended the run before the answer came.
          return s.status === 'error' || s.status === 'stopped'
            ? { ...merged, status: s.status, exitCode: s.exitCode, error: s.error }
            : { ...merged, visible: true, status: 'running' };
        });
      } catch (error) {
        const text = failureText(error);
        update(id, (s) =>
          appendLog(
            { ...s, status: 'error', error: text },
            `${RUN_PREFIX} Failed to start runtime: ${text}\n`,
          ),
        );
      }
    },
    [states, update],
  );

  const stop = useCallback(async () => {
    const id = active.current;
    if (!id) return;
    try {
      const session = await stopRuntime(id);
      update(id, (s) =>
        appendLog(
          { ...mergeSession(s, session, profiles.current[id] ?? []), status: 'stopped' },
          `${RUN_PREFIX} Stopped.\n`,
        ),
      );
    } catch (error) {
      const text = failureText(error);
      update(id, (s) =>
        appendLog({ ...s, status: 'error', error: text }, `${RUN_PREFIX} Failed to stop runtime: ${text}\n`),
      );
    }
  }, [update]);

  const on = (change: (s: RunConsoleState) => RunConsoleState) => () => {
    if (workspaceId) update(workspaceId, change);
  };

  return {
    state,
    presetOptions: presetOptions(list),
    onOpenRuntimeConsole: on((s) => ({ ...s, visible: true })),
    onCloseRuntimeConsole: on((s) => ({ ...s, visible: false })),
    onSelectRuntimeCommandPreset: (presetId: string) => {
      if (!workspaceId) return;
      update(workspaceId, (s) => {
        if (presetId === 'custom') return { ...s, commandPresetId: 'custom' };
        if (presetId === 'auto') return { ...s, commandPresetId: 'auto', commandInput: '' };
        const profile = list.find((p) => p.id === presetId);
        return profile ? { ...s, commandPresetId: presetId, commandInput: profile.defaultCommand } : s;
      });
    },
    onChangeRuntimeCommandInput: (text: string) => {
      if (workspaceId)
        update(workspaceId, (s) => ({ ...s, commandInput: text, commandPresetId: presetOf(text, list) }));
    },
    onRunProject: () => void run(),
    onRunProjectWithCommand: run,
    onStopProject: () => void stop(),
    onClearRuntimeLogs: () => {
      if (!workspaceId) return;
      tails.current[workspaceId] = '';
      update(workspaceId, (s) => ({ ...s, log: '', error: null, truncated: false, exitCode: null }));
    },
    onToggleRuntimeAutoScroll: on((s) => ({ ...s, autoScroll: !s.autoScroll })),
    onToggleRuntimeWrapLines: on((s) => ({ ...s, wrapLines: !s.wrapLines })),
  };
}

export type RunConsoleController = ReturnType<typeof useRunConsole>;
