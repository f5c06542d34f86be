// The slash commands: those the page answers itself (plan, model, permissions, effort, fast mode,
// status, session, help, diff) and the rest run by the CLI's own command channel.

import { helpText } from '../../chat/slashCommands';
import { failureText, type StoreKit } from '../storeKit';
import { systemNote as note } from '../records';
import { createNoteKit } from './noteKit';
import type { ChatCommandActions } from './state';

const EFFORT_LEVELS = ['low', 'medium', 'high', 'max'];

const onOff = (on: boolean) => (on ? 'ON' : 'OFF');

export function createAcpCommandActions(kit: StoreKit): Pick<ChatCommandActions, 'executeAcpCommand'> {
  const { bridge, get } = kit;
  const { effectiveCli, appendNote, updateTab } = createNoteKit(kit);
  return {
    async executeAcpCommand(command, tabId) {
      const s = get();
      const tab = s.terminalTabs.find((t) => t.id === (tabId ?? s.activeTerminalTabId));
      const workspace = tab && s.workspaces.find((w) => w.id === tab.workspaceId);
      if (!tab || !workspace) return;
      const cli = effectiveCli(s, tab);
      const say = (text: string, exitCode = 0) => get().appendChatSystemMessage(tab.id, cli, text, exitCode);
      const arg = (command.args[0] ?? '').trim();
      // The model the tab's next turn runs: its override, else the one its CLI session reported.
      const model = tab.modelOverrides[cli] ?? (tab.transportSessions[cli]?.model || 'default');
      const setOverride = (key: 'modelOverrides' | 'permissionOverrides', value: string) =>
        updateTab(tab.id, (t) => ({ ...t, [key]: { ...t[key], [cli]: value } }));
      switch (command.kind) {
        case 'plan':
          get().togglePlanMode(tab.id);
          return;
        case 'goal':
          say('Use /goal directly in a Codex conversation.', 1);
          return;
        case 'model':
          if (!arg) say(`Current model for ${cli}: ${model}`);
          else {
            setOverride('modelOverrides', arg);
            say(`Model for ${cli} set to: ${arg}`);
          }
          return;
        case 'permissions':
          if (!arg) say(`Current permission mode for ${cli}: ${tab.permissionOverrides[cli] ?? 'default'}`);
          else {
            setOverride('permissionOverrides', arg);
            say(`Permission mode for ${cli} set to: ${arg}`);
          }
          return;
        case 'effort':
          if (!arg) say(`Current effort level: ${tab.effortLevel ?? 'default'}`);
          else if (!EFFORT_LEVELS.includes(arg))
            say(`Invalid effort level '${arg}'. Valid: low, medium, high, max`, 1);
          else {
            updateTab(tab.id, (t) => ({ ...t, effortLevel: arg }));
            say(`Effort level set to: ${arg}`);
          }
          return;
        case 'fast': {
          const wanted = arg.toLowerCase();
          const fastMode = wanted === 'on' ? true : wanted === 'off' ? false : !tab.fastMode;
          updateTab(tab.id, (t) => ({ ...t, fastMode }));
          appendNote(tab.id, note(cli, `Fast mode: ${onOff(fastMode)}`, 0, null), true);
          return;
        }
        case 'status': {
          const agent = s.appState?.agents?.find((a) => a.id === cli);
          say(
            [
              `CLI: ${cli}`,
              `Workspace: ${workspace.name}`,
              `Installed: ${agent?.runtime?.installed ? 'yes' : 'no'}`,
              `Version: ${agent?.runtime?.version || 'unknown'}`,
              `Model: ${model}`,
              `Permission mode: ${tab.permissionOverrides[cli] ?? 'default'}`,
              `Plan mode: ${onOff(tab.planMode)}`,
              `Fast mode: ${onOff(tab.fastMode)}`,
              `Effort: ${tab.effortLevel ?? 'default'}`,
            ].join('\n'),
          );
          return;
        }
        case 'session': {
          const thread = tab.transportSessions[cli]?.threadId?.trim() ?? '';
          say(thread ? `SessionId: ${thread}` : 'No active session.');
          return;
        }
        case 'help':
          say(helpText(cli));
          return;
        case 'diff': {
          // Without a loaded panel the folder is asked: "not a repository" only when git says so.
          let panel = s.gitPanelsByWorkspace[workspace.id];
          if (!panel) {
            try {
              panel = await bridge.getGitPanel(workspace.rootPath, workspace.id);
            } catch (e) {
              say(failureText(e), 1);
              return;
            }
          }
          const changes = panel?.recentChanges ?? [];
          if (!panel || !panel.isGitRepo) say('This workspace is not a Git repository.');
          else if (changes.length === 0) say('No uncommitted changes detected.');
          else say(changes.map((c) => `${(c.status ?? '').padEnd(8)} ${c.path ?? ''}`).join('\n'));
          return;
        }
        default:
          try {
            const answer = await bridge.executeAcpCommand(command, cli);
            say(String(answer?.output ?? ''), answer?.success ? 0 : 1);
          } catch {
            say(`Error executing /${command.kind}`, 1);
          }
      }
    },
  };
}
