import { describe, expect, it } from 'vitest';
import { AUTO_ROUTE_CANCELLED_NOTE, NOT_PENDING_NOTE } from './chatCommands';
import { message, settle, started, storedWorkbench, withStoreTestClock } from './testSupport';

withStoreTestClock();

const lastNote = (
  get: () => { chatSessions: Record<string, { messages: { content: string; exitCode?: number | null }[] }> },
  tabId: string,
) => get().chatSessions[tabId].messages.at(-1);

describe('slash commands the page answers', () => {
  it.each([
    [
      'effort with an unknown level',
      [['effort', 'x']],
      "Invalid effort level 'x'. Valid: low, medium, high, max",
      1,
      { effortLevel: null },
    ],
    ['effort with a level', [['effort', 'high']], 'Effort level set to: high', 0, { effortLevel: 'high' }],
    ['model without an argument', [['model']], 'Current model for claude: default', 0, {}],
    [
      'model with one',
      [['model', 'opus']],
      'Model for claude set to: opus',
      0,
      { modelOverrides: { claude: 'opus' } },
    ],
    ['session before the first turn', [['session']], 'No active session.', 0, {}],
    ['fast twice without an argument', [['fast'], ['fast']], 'Fast mode: OFF', 0, { fastMode: false }],
    [
      'fast twice with "on"',
      [
        ['fast', 'on'],
        ['fast', 'ON'],
      ],
      'Fast mode: ON',
      0,
      { fastMode: true },
    ],
    ['goal', [['goal']], 'Use /goal directly in a Codex conversation.', 1, {}],
    ['plan', [['plan']], 'Plan mode: ON', 0, { planMode: true }],
  ])('%s', async (_name, commands, text, exitCode, tabFields) => {
    const { get, tabId } = await started();
    for (const [kind, ...args] of commands)
      await get().executeAcpCommand({ kind, args, rawInput: `/${kind} ${args.join(' ')}` }, tabId);
    expect(lastNote(get, tabId)).toMatchObject({ content: text, exitCode });
    expect(get().terminalTabs[0]).toMatchObject(tabFields);
  });

  it('help lists the catalog and marks what the CLI lacks', async () => {
    const { get, tabId } = await started();
    await get().executeAcpCommand({ kind: 'help', args: [], rawInput: '/help' }, tabId);
    const lines = (lastNote(get, tabId)?.content ?? '').split('\n');
    expect(lines[0]).toBe('Available commands:');
    expect(lines).toContain('  /fast [on|off] - Set Codex speed mode (not available)');
    expect(lines).toContain('  /plan  - Toggle planning mode — CLI works in plan-only mode');
  });

  it('another command goes to the native side, and its refusal becomes a note', async () => {
    const { get, tabId, calls } = await started({
      executeAcpCommand: async () => {
        throw 'execute_acp_command is not available yet';
      },
    });
    await get().executeAcpCommand({ kind: 'compact', args: [], rawInput: '/compact' }, tabId);
    expect(calls.find((c) => c.cmd === 'executeAcpCommand')?.args[1]).toBe('claude');
    expect(lastNote(get, tabId)).toMatchObject({ content: 'Error executing /compact', exitCode: 1 });
  });
});

const approvalState = (requestId: string) =>
  storedWorkbench(
    [{ id: 'w1', name: 'api', rootPath: '/src/api' }],
    [
      {
        id: 'A',
        title: 'api',
        workspaceId: 'w1',
        messages: [
          message({
            role: 'assistant',
            blocks: [{ kind: 'approvalRequest', requestId, toolName: 'shell', state: 'pending' }],
          }),
        ],
      },
      { id: 'B', title: 'other', workspaceId: 'w1' },
    ],
  );

describe('approvals', () => {
  it('"allowAlways" turns only the asking tab to auto and stores the block state', async () => {
    const { get, calls } = await started({
      loadTerminalState: async () => approvalState('r1'),
      respondAssistantApproval: async () => true,
    });
    await get().respondAssistantApproval('r1', 'allowAlways');
    expect(get().terminalTabs.map((t) => t.toolApprovalMode)).toEqual(['auto', 'manual']);
    expect(get().chatSessions.A.messages[0].blocks?.[0].state).toBe('approvedAlways');
    await settle();
    expect(calls.find((c) => c.cmd === 'updateChatMessageBlocks')?.args[0]).toMatchObject({
      blocks: [{ state: 'approvedAlways' }],
    });
  });

  it.each([
    ['answers that it no longer waited', async () => false, NOT_PENDING_NOTE],
    [
      'fails',
      async () => {
        throw 'respond_assistant_approval is not available yet';
      },
      'Failed to send approval response: respond_assistant_approval is not available yet',
    ],
  ])('when the native side %s, the buttons and the manual mode come back', async (_name, answer, text) => {
    const { get } = await started({
      loadTerminalState: async () => approvalState('r1'),
      respondAssistantApproval: answer,
    });
    await get().respondAssistantApproval('r1', 'allowAlways');
    expect(get().terminalTabs[0].toolApprovalMode).toBe('manual');
    expect(get().chatSessions.A.messages[0].blocks?.[0].state).toBe('pending');
    expect(lastNote(get, 'A')).toMatchObject({ content: text, exitCode: 1 });
  });

  it('a refused approval-mode change puts the old mode back with a note', async () => {
    const { get, tabId } = await started({
      setTabToolApprovalMode: async () => {
        throw 'set_tab_tool_approval_mode is not available yet';
      },
    });
    await get().setTabToolApprovalMode(tabId, 'auto');
    expect(get().terminalTabs[0].toolApprovalMode).toBe('manual');
    expect(lastNote(get, tabId)?.content).toBe(
      'Failed to update tool approval mode: set_tab_tool_approval_mode is not available yet',
    );
  });
});

describe('automatic routing', () => {
  const routed = () =>
    storedWorkbench(
      [{ id: 'w1', name: 'api', rootPath: '/src/api' }],
      [
        {
          id: 'A',
          title: 'api',
          workspaceId: 'w1',
          messages: [
            message({
              role: 'assistant',
              content: 'do it',
              blocks: [{ kind: 'autoRoute', targetCli: 'gemini' }],
            }),
          ],
        },
      ],
    );

  it.each([
    ['switch', 'switched', 'Switched to gemini.', 'gemini'],
    ['cancel', 'cancelled', AUTO_ROUTE_CANCELLED_NOTE, 'codex'],
  ])('"%s" stores %s and notes it', async (action, state, text, cli) => {
    const { get } = await started({ loadTerminalState: async () => routed() });
    await get().respondAutoRoute('A', action);
    expect(get().chatSessions.A.messages[0].blocks?.[0].state).toBe(state);
    expect(lastNote(get, 'A')?.content).toBe(text);
    expect(get().terminalTabs[0].selectedCli).toBe(cli);
    // The proposal is answered once.
    await get().respondAutoRoute('A', 'run');
    expect(lastNote(get, 'A')?.content).toBe(text);
  });
});

describe('deleting a message', () => {
  it('removes a finished message and always queues the native delete', async () => {
    const { get, tabId, calls } = await started();
    const id = get().chatSessions[tabId].messages[0].id;
    get().deleteChatMessage(tabId, id);
    get().deleteChatMessage(tabId, 'unknown');
    expect(get().chatSessions[tabId].messages).toHaveLength(0);
    await settle(200);
    expect(calls.filter((c) => c.cmd === 'deleteChatMessage').map((c) => c.args[0])).toEqual([
      { terminalTabId: tabId, messageId: id },
      { terminalTabId: tabId, messageId: 'unknown' },
    ]);
  });
});
