import { describe, expect, it, vi } from 'vitest';
import type { ChatImageArtifact, InterruptChatTurnResult } from '../../bridge/contract.gen';
import { partly } from '../../partly';
import { INTERRUPTED_NO_TEXT, INTERRUPTED_PARTIAL } from '../persistence/persistence';
import {
  AUTO_FAILED_TEXT,
  HANDOFF_PREPARING_REFUSAL,
  IMAGES_UNSUPPORTED_REFUSAL,
  SEND_FAILED_TEXT,
  USER_INTERRUPTED_TEXT,
  streamEnd,
  type PageStoreHandle,
} from '../store';
import {
  chatRecordCommands,
  names,
  settle,
  started,
  storedWorkbench,
  turns,
  withStoreTestClock,
} from '../testSupport';

withStoreTestClock();

describe('chat turn', () => {
  async function sendDraft(ctx: Awaited<ReturnType<typeof started>>, draft: string) {
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({ ...t, draftPrompt: draft, selectedCli: 'codex' as const })),
    }));
    await ctx.get().sendChatMessage(ctx.tabId);
  }

  it('does nothing for an empty draft', async () => {
    const ctx = await started();
    await sendDraft(ctx, '   ');
    await settle();
    expect(ctx.calls).toEqual([]);
  });

  it('stores the turn messages before it sends the prompt, and settles a reply the fallback ran', async () => {
    const ctx = await started();
    await sendDraft(ctx, '  fix the build  ');
    const tab = ctx.get().terminalTabs[0];
    expect(tab).toMatchObject({ status: 'streaming', draftPrompt: '' });
    expect(ctx.get().busyAction).toBe('chat');
    const request = ctx.calls.find((c) => c.cmd === 'sendChatMessage')?.args[0] as Record<string, unknown>;
    expect(request).toMatchObject({
      cliId: 'codex',
      prompt: 'fix the build',
      projectRoot: '/src/api',
      writeMode: true,
      imageAttachments: null,
      transportSession: null,
    });
    // The turn records its reply into the stored messages: they reach the native side first.
    expect(names(ctx.calls).slice(0, 3)).toEqual([
      'saveTerminalState',
      'appendChatMessages',
      'sendChatMessage',
    ]);
    const messages = ctx.get().chatSessions[ctx.tabId].messages;
    expect(messages.at(-1)).toMatchObject({ id: 'native-id', role: 'assistant', isStreaming: true });
    expect(messages.at(-2)).toMatchObject({
      role: 'user',
      content: 'fix the build',
      transportKind: 'codex-app-server',
    });

    ctx.get().appendStreamChunk(ctx.tabId, 'native-id', 'Done', null);
    ctx.get().finalizeStream(
      ctx.tabId,
      'native-id',
      streamEnd({
        exitCode: 0,
        durationMs: 1200,
        finalContent: 'Done.',
        transportSession: {
          cliId: 'codex',
          kind: 'codex-app-server',
          threadId: 'th',
          turnId: null,
          model: null,
          permissionMode: null,
          contextWindowTokens: null,
          lastSyncAt: null,
        },
        promptTokens: 10,
        completionTokens: 5,
        totalTokens: 15,
      }),
    );
    await settle();
    // Nothing of the reply is sent as a chat record: the workbench save keeps it in the fallback.
    expect(names(ctx.calls, chatRecordCommands)).toEqual(['appendChatMessages']);
    expect(names(ctx.calls).at(-1)).toBe('saveTerminalState');
    const final = ctx.get().chatSessions[ctx.tabId].messages.at(-1);
    expect(final).toMatchObject({ content: 'Done.', isStreaming: false, exitCode: 0, totalTokens: 15 });
    const after = ctx.get().terminalTabs[0];
    expect(after.status).toBe('idle');
    expect(after.transportSessions.codex.threadId).toBe('th');
    expect(after.contextBoundariesByCli.codex.lastSeenMessageId).toBe('native-id');
    expect(ctx.get().busyAction).toBeNull();
  });

  it('a reply the CLI started over keeps only the text after the restart', async () => {
    const ctx = await started();
    await sendDraft(ctx, 'hello');
    ctx.get().appendStreamChunk(ctx.tabId, 'native-id', 'abandoned ', null);
    ctx.get().appendStreamChunk(ctx.tabId, 'native-id', 'kept', [], true);
    ctx.get().appendStreamChunk(ctx.tabId, 'native-id', ' reply', null);
    await settle();
    expect(ctx.get().chatSessions[ctx.tabId].messages.at(-1)).toMatchObject({
      rawContent: 'kept reply',
      content: 'kept reply',
      blocks: [],
    });
  });

  it('takes the end a native turn recorded as it is and writes nothing of it', async () => {
    const ctx = await started();
    await sendDraft(ctx, 'long task');
    ctx.get().appendStreamChunk(ctx.tabId, 'native-id', 'par', null);
    await settle();
    const message = {
      id: 'native-id',
      role: 'assistant' as const,
      cliId: 'codex',
      selectedAgent: null,
      automationRunId: null,
      workflowRunId: null,
      workflowNodeId: null,
      timestamp: '2026-01-01T00:00:00.000Z',
      content: 'partial',
      rawContent: 'partial',
      contentFormat: 'markdown' as const,
      transportKind: 'codex-app-server',
      blocks: null,
      attachments: [],
      isStreaming: false,
      durationMs: 9,
      exitCode: 130,
      promptTokens: null,
      completionTokens: null,
      totalTokens: null,
    };
    const note = { ...message, id: 'msg-note', role: 'system' as const, content: USER_INTERRUPTED_TEXT };
    const boundary = {
      lastSeenMessageId: 'native-id',
      lastSeenAt: '2026-01-01T00:00:01.000Z',
      lastCompactedSummaryVersion: null,
      workingMemorySnapshot: null,
    };
    const before = ctx.calls.length;
    ctx.get().finalizeStream(
      ctx.tabId,
      'native-id',
      streamEnd({
        exitCode: 130,
        durationMs: 9,
        finalContent: 'partial',
        interruptedByUser: true,
        recorded: {
          message,
          note,
          sessionUpdatedAt: '2026-01-01T00:00:01.000Z',
          boundaryCli: 'codex',
          boundary,
        },
      }),
    );
    await settle();
    const session = ctx.get().chatSessions[ctx.tabId];
    expect(session.messages.slice(-2)).toEqual([message, note]);
    expect(session.updatedAt).toBe('2026-01-01T00:00:01.000Z');
    const tab = ctx.get().terminalTabs[0];
    expect(tab.status).toBe('idle');
    expect(tab.contextBoundariesByCli.codex).toEqual(boundary);
    // Only the git panel is asked again, as after every reply.
    expect(names(ctx.calls.slice(before))).toEqual(['getGitPanel']);
  });

  it('retries a failed send once without the transport session, then shows the failure text', async () => {
    const ctx = await started({
      sendChatMessage: async () => {
        throw 'thread expired';
      },
    });
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({
        ...t,
        transportSessions: {
          codex: {
            cliId: 'codex',
            kind: 'codex-app-server',
            threadId: 'old',
            turnId: 't',
            model: 'm',
            permissionMode: null,
            contextWindowTokens: 9,
            lastSyncAt: 'x',
          },
        },
      })),
    }));
    await sendDraft(ctx, 'hello');
    await settle();
    const sends = ctx.calls
      .filter((c) => c.cmd === 'sendChatMessage')
      .map((c) => c.args[0] as Record<string, unknown>);
    expect(sends.map((r) => (r.transportSession as { threadId?: string } | null)?.threadId ?? null)).toEqual([
      'old',
      null,
    ]);
    const tab = ctx.get().terminalTabs[0];
    expect(tab.status).toBe('idle');
    expect(tab.transportSessions.codex).toMatchObject({
      threadId: null,
      turnId: null,
      model: 'm',
      contextWindowTokens: null,
    });
    // The native side's reason follows the failure text.
    const failed = `${SEND_FAILED_TEXT}: thread expired`;
    const reply = ctx.get().chatSessions[ctx.tabId].messages.at(-1);
    expect(reply).toMatchObject({
      content: failed,
      contentFormat: 'log',
      isStreaming: false,
      exitCode: 1,
      blocks: [{ kind: 'status', level: 'error', text: failed }],
    });
    expect(ctx.get().busyAction).toBeNull();
    const finalize = ctx.calls.find((c) => c.cmd === 'finalizeChatMessage')?.args[0] as Record<
      string,
      unknown
    >;
    expect(finalize).toMatchObject({ content: failed, transportSession: null, exitCode: 1 });
  });

  it('shows the auto-orchestration failure text when the orchestration does not start', async () => {
    const ctx = await started({
      runAutoOrchestration: async () => {
        throw 'failed to spawn thread';
      },
    });
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({
        ...t,
        selectedCli: 'auto' as const,
        draftPrompt: 'plan it',
      })),
    }));
    await ctx.get().sendChatMessage(ctx.tabId);
    const [user, reply] = ctx.get().chatSessions[ctx.tabId].messages.slice(-2);
    expect(user.cliId).toBeNull();
    expect(reply).toMatchObject({
      cliId: 'claude',
      content: `${AUTO_FAILED_TEXT}: failed to spawn thread`,
      isStreaming: false,
    });
  });

  it.each([
    ['a hand-over still preparing', { handoff: { id: 'h', status: 'preparing' } }, HANDOFF_PREPARING_REFUSAL],
    [
      'images for auto orchestration',
      {
        selectedCli: 'auto',
        draftAttachments: [
          {
            id: 'a',
            kind: 'image',
            fileName: 'x.png',
            mediaType: 'image/png',
            source: '/x.png',
            displayPath: 'x.png',
          },
        ],
      },
      IMAGES_UNSUPPORTED_REFUSAL,
    ],
  ])('refuses %s and changes nothing', async (_name, patch, text) => {
    const ctx = await started();
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({ ...t, draftPrompt: 'go', ...patch }) as typeof t),
    }));
    const before = ctx.get().chatSessions;
    await expect(ctx.get().sendChatMessage(ctx.tabId)).rejects.toThrow(text);
    expect(ctx.get().chatSessions).toBe(before);
    expect(ctx.calls).toEqual([]);
  });

  it('a reply interrupted before any text becomes the notice, followed by the 130 note', async () => {
    const ctx = await started();
    await sendDraft(ctx, 'long task');
    ctx.get().finalizeStream(ctx.tabId, 'native-id', streamEnd({ durationMs: 0, interruptedByUser: true }));
    await settle();
    const [reply, note] = ctx.get().chatSessions[ctx.tabId].messages.slice(-2);
    expect(reply).toMatchObject({ rawContent: INTERRUPTED_NO_TEXT, contentFormat: 'log' });
    expect(reply.blocks).toEqual([{ kind: 'status', level: 'warning', text: INTERRUPTED_NO_TEXT }]);
    expect(note).toMatchObject({
      role: 'system',
      content: USER_INTERRUPTED_TEXT,
      exitCode: 130,
      cliId: 'codex',
    });
    expect(names(ctx.calls, chatRecordCommands)).toEqual(['appendChatMessages']);
  });

  it('leaves the tab streaming when the final event names no message it can find', async () => {
    const ctx = await started();
    await sendDraft(ctx, 'a');
    ctx.handle.store.setState((s) => ({
      chatSessions: {
        ...s.chatSessions,
        [ctx.tabId]: {
          ...s.chatSessions[ctx.tabId],
          messages: [
            ...s.chatSessions[ctx.tabId].messages,
            { ...s.chatSessions[ctx.tabId].messages.at(-1)!, id: 'second' },
          ],
        },
      },
    }));
    ctx
      .get()
      .finalizeStream(ctx.tabId, 'unknown', streamEnd({ exitCode: 0, durationMs: 1, finalContent: 'x' }));
    expect(ctx.get().terminalTabs[0].status).toBe('streaming');
  });

  it('shows a final text without its inline image and adds the saved image as a block', async () => {
    const artifact = partly<ChatImageArtifact>({
      id: 'img1',
      fileName: 'generated-image-1.png',
      path: '/g/1.png',
    });
    const ctx = await started({ saveGeneratedImageArtifact: async () => artifact });
    await sendDraft(ctx, 'draw');
    const text =
      'Here:\n\n![chart](data:image/png;base64,iVBORw0KGgo=)\n\n\n\nand data:image/png;base64,AAAA done';
    ctx
      .get()
      .finalizeStream(
        ctx.tabId,
        'native-id',
        streamEnd({ exitCode: 0, durationMs: 5, finalContent: text, contentFormat: 'markdown' }),
      );
    await settle();
    const reply = ctx.get().chatSessions[ctx.tabId].messages.at(-1);
    expect(reply?.rawContent).toBe('Here:\n\nand [generated image saved as artifact] done');
    expect(reply?.blocks).toEqual([{ kind: 'image', artifact }]);
    const saves = ctx.calls.filter((c) => c.cmd === 'saveGeneratedImageArtifact').map((c) => c.args[0]);
    expect(saves).toMatchObject([
      {
        mediaType: 'image/png',
        base64Data: 'iVBORw0KGgo=',
        alt: 'chart',
        suggestedName: 'generated-image-1.png',
        index: 1,
      },
      { base64Data: 'AAAA', alt: null, suggestedName: 'generated-image-2.png', index: 2 },
    ]);
    expect(names(ctx.calls, chatRecordCommands)).toEqual(['appendChatMessages']);
  });

  it('queues one prompt while a turn runs, with its CLI, and leaves its send to the native side', async () => {
    const ctx = await started();
    await sendDraft(ctx, 'first');
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({ ...t, draftPrompt: 'second' })),
    }));
    expect(ctx.get().queueChatMessage(ctx.tabId, null, 'gemini')).toBe('queued');
    expect(ctx.get().queueChatMessage(ctx.tabId, 'third')).toBe('full');
    expect(ctx.get().terminalTabs[0].draftPrompt).toBe('');
    ctx
      .get()
      .finalizeStream(ctx.tabId, 'native-id', streamEnd({ exitCode: 0, durationMs: 1, finalContent: 'ok' }));
    await settle();
    const sends = ctx.calls
      .filter((c) => c.cmd === 'sendChatMessage')
      .map((c) => c.args[0] as Record<string, unknown>);
    expect(sends.map((r) => [r.cliId, r.prompt])).toEqual([['codex', 'first']]);
    expect(ctx.get().queuedChatByTab[ctx.tabId]).toMatchObject({ cliId: 'gemini', text: 'second' });
  });

  it('edits a queued prompt back into the draft, before what was typed since', async () => {
    const ctx = await started();
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({ ...t, draftPrompt: 'queued text' })),
    }));
    ctx.get().queueChatMessage(ctx.tabId);
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({ ...t, draftPrompt: 'typed since' })),
    }));
    expect(ctx.get().editQueuedChatMessage(ctx.tabId)).toBe(true);
    expect(ctx.get().terminalTabs[0].draftPrompt).toBe('queued text\n\ntyped since');
    expect(ctx.get().editQueuedChatMessage(ctx.tabId)).toBe(false);
  });
});

describe('interruption', () => {
  it.each([
    ['accepted', async () => partly<InterruptChatTurnResult>({ accepted: true }), true],
    ['refused', async () => partly<InterruptChatTurnResult>({ accepted: false }), false],
    [
      'failed',
      async () => {
        throw 'no turn';
      },
      false,
    ],
  ])('interrupting a streaming reply that the native side %s answers %s', async (_n, answer, accepted) => {
    const ctx = await started({ interruptChatTurn: answer });
    expect(await ctx.get().interruptChatTurn()).toBe(false);
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({ ...t, draftPrompt: 'go' })),
    }));
    await ctx.get().sendChatMessage(ctx.tabId);
    expect(await ctx.get().interruptChatTurn()).toBe(accepted);
    expect(ctx.calls.find((c) => c.cmd === 'interruptChatTurn')?.args).toEqual([ctx.tabId, 'native-id']);
  });
});

describe('stream watchdog', () => {
  it('finalises a reply whose stream falls silent for the idle limit and saves the recovery', async () => {
    const ctx = await started();
    await sendDraft(ctx);
    async function sendDraft(c: typeof ctx) {
      c.handle.store.setState((s) => ({
        terminalTabs: s.terminalTabs.map((t) => ({ ...t, draftPrompt: 'go' })),
      }));
      await c.get().sendChatMessage(c.tabId);
    }
    ctx.get().appendStreamChunk(ctx.tabId, 'native-id', 'partial answer', null);
    await settle();
    expect((ctx.handle as PageStoreHandle).watchdog.running).toBe(true);
    ctx.calls.length = 0;
    await vi.advanceTimersByTimeAsync(300000);
    expect(ctx.get().terminalTabs[0].status).toBe('streaming');
    await vi.advanceTimersByTimeAsync(12000);
    const reply = ctx.get().chatSessions[ctx.tabId].messages.at(-1);
    expect(reply).toMatchObject({ isStreaming: false, rawContent: 'partial answer', exitCode: 1 });
    expect(reply?.blocks).toEqual([{ kind: 'status', level: 'warning', text: INTERRUPTED_PARTIAL }]);
    expect(ctx.get().terminalTabs[0].status).toBe('idle');
    expect(ctx.get().busyAction).toBeNull();
    expect(ctx.handle.watchdog.running).toBe(false);
    // Recovery asks the native side, then saves the terminal state only; no chat-record command goes out.
    expect(names(ctx.calls)).toEqual(['listRunningTurns', 'saveTerminalState']);
  });

  it('keeps a silent reply open while the native side still runs its turn', async () => {
    const ctx = await started({
      listRunningTurns: async () => [
        {
          terminalTabId: ctx.tabId,
          messageId: 'native-id',
          cliId: 'codex',
          text: 'waits',
          blocks: null,
          seq: 3,
        },
      ],
    });
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({ ...t, draftPrompt: 'go' })),
    }));
    await ctx.get().sendChatMessage(ctx.tabId);
    ctx.get().appendStreamChunk(ctx.tabId, 'native-id', 'waits', null);
    await vi.advanceTimersByTimeAsync(330000);
    expect(ctx.get().terminalTabs[0].status).toBe('streaming');
    expect(ctx.get().chatSessions[ctx.tabId].messages.at(-1)).toMatchObject({ isStreaming: true });
    expect(ctx.handle.watchdog.running).toBe(true);
  });
});

describe('compaction after a reply', () => {
  it.each([
    ['25 long turns and the new one compact the 6 oldest', 25, 25000, 1],
    ['a short session stays as it is', 5, 10, 0],
  ])('%s', async (_name, count, size, summaries) => {
    const state = storedWorkbench(
      [{ id: 'w1', name: 'api', rootPath: '/src/api' }],
      [{ id: 'A', title: 'api', workspaceId: 'w1', messages: turns(count, size) }],
    );
    const ctx = await started({ loadTerminalState: async () => state });
    const before = ctx.get().chatSessions.A;
    await ctx.get().sendChatMessage('A', 'next');
    const sent = ctx.get().chatSessions.A;
    ctx.get().finalizeStream('A', 'native-id', streamEnd({ exitCode: 0, durationMs: 5, finalContent: 'ok' }));
    const after = ctx.get().chatSessions.A;
    expect(after.compactedSummaries).toHaveLength(summaries);
    if (summaries === 0) {
      expect(after.lastCompactedAt).toBe(before.lastCompactedAt);
      expect(after.messages).toHaveLength(sent.messages.length);
    } else {
      expect(after.messages.some((m) => m.content.startsWith('[Context compacted — 6 turns'))).toBe(true);
      expect(ctx.get().terminalTabs[0].contextBoundariesByCli.codex?.lastCompactedSummaryVersion).toBe(1);
    }
  });
});
