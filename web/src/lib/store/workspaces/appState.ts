// The application state as the native side sends it, seen through the active tab's workspace, and
// the agents' terminal lines.

import type { StoreKit } from '../storeKit';
import { projectAppState } from './projection';
import type { AppStateActions } from './state';

const TERMINAL_LINES_KEPT = 200;

export function createAppStateActions(kit: StoreKit): AppStateActions {
  const { set } = kit;
  return {
    setAppState(appState) {
      set((s) => ({
        appState: projectAppState(appState, s.workspaces, s.terminalTabs, s.activeTerminalTabId),
      }));
    },

    appendTerminalLine(agentId, line) {
      set((s) => {
        if (!s.appState) return {};
        const lines = [...(s.appState.terminalByAgent?.[agentId] ?? []), line].slice(-TERMINAL_LINES_KEPT);
        return {
          appState: {
            ...s.appState,
            terminalByAgent: { ...(s.appState.terminalByAgent ?? {}), [agentId]: lines },
          },
        };
      });
    },
  };
}
