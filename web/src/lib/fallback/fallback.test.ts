// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { desktopBridge } from '../bridge/desktop';
import type { ApiChatMessage, PersistedTerminalStateInput } from '../bridge/contract.gen';
import type { AppSettings, JsonObject, StreamChunkEvent } from '../bridge/types';
import { partly } from '../partly';
import { createBrowserFallback, desktopOnlyText } from '.';
import { cannedReply, streamPieces } from './nativeSide';

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

const provider = {
  id: 'p1',
  serviceType: 'openaiCompatible',
  name: 'Stub',
  baseUrl: '',
  apiKey: 'sk-secret-value',
  websiteUrl: '',
  note: '',
  enabled: true,
  models: [{ id: 'm1', name: 'm1', label: 'Model One' }],
  createdAt: '2026-01-01T00:00:00.000Z',
  updatedAt: '2026-01-01T00:00:00.000Z',
  lastRefreshedAt: null,
};

describe('the browser fallback', () => {
  it('has every member of the desktop bridge', () => {
    const fallback = createBrowserFallback(localStorage);
    expect(Object.keys(fallback).sort()).toEqual(Object.keys(desktopBridge).sort());
    for (const member of Object.values(fallback)) expect(typeof member).toBe('function');
  });

  it('refuses a command it has no answer for, naming the member', async () => {
    const fallback = createBrowserFallback(localStorage);
    await expect(fallback.getTaskKernel('tab-1')).rejects.toThrow(desktopOnlyText('getTaskKernel'));
  });

  it('streams a canned reply of N words as ceil(N/3) chunks 100 ms apart, then one done event', async () => {
    const fallback = createBrowserFallback(localStorage);
    const events: { at: number; e: StreamChunkEvent }[] = [];
    const start = Date.now();
    await fallback.onStream((e) => events.push({ at: Date.now() - start, e }));
    const id = await fallback.sendChatMessage({
      cliId: 'codex',
      prompt: 'fix it',
      terminalTabId: 'tab-1',
    } as never);
    const words = cannedReply('codex', 'fix it').split(' ').length;
    await vi.advanceTimersByTimeAsync(100 * (Math.ceil(words / 3) + 1));
    const chunks = events.filter((x) => !x.e.done);
    expect(chunks).toHaveLength(Math.ceil(words / 3));
    expect(chunks.map((x) => x.at)).toEqual(chunks.map((_, i) => 100 * (i + 1)));
    const done = events.filter((x) => x.e.done);
    expect(done).toHaveLength(1);
    expect(done[0].e).toMatchObject({
      messageId: id,
      chunk: '',
      exitCode: 0,
      contentFormat: 'markdown',
      transportKind: 'codex-app-server',
    });
    expect(chunks.map((x) => x.e.chunk).join('')).toBe(`${cannedReply('codex', 'fix it')} `);
    const context = (await fallback.getContextStore()) as { conversationHistory: { userPrompt: string }[] };
    expect(context.conversationHistory.map((t) => t.userPrompt)).toEqual(['fix it']);
    expect(await fallback.getConversationHistory('codex')).toHaveLength(1);
  });

  it('streams the provider reply in pieces of at most 42 characters, each with its own text', async () => {
    const fallback = createBrowserFallback(localStorage);
    await fallback.updateSettings({ openaiCompatibleProviders: [provider] } as AppSettings);
    const events: JsonObject[] = [];
    await fallback.onApiChatStream((e) => events.push(e as unknown as JsonObject));
    const answer = fallback.sendApiChatMessage({
      streamId: 's1',
      selection: { serviceType: 'openaiCompatible', providerId: 'p1', modelId: 'm1' },
      messages: partly<ApiChatMessage[]>([{ role: 'user', content: '  Where now?  ' }]),
    });
    await vi.runAllTimersAsync();
    const reply = await answer;
    const pieces = events.filter((e) => !e.done);
    expect(pieces.every((e) => String(e.chunk).length <= 42)).toBe(true);
    expect(pieces.map((e) => e.chunk).join('')).toBe(reply.message.rawContent);
    expect(pieces.some((e) => 'rawContent' in e || 'content' in e || 'blocks' in e)).toBe(false);
    const last = events.at(-1) as JsonObject;
    expect(last).toMatchObject({ done: true, chunk: '', content: reply.message.content });
    expect(Number(last.promptTokens)).toBeGreaterThanOrEqual(1);
    expect(String(reply.message.content)).toContain('# Browser fallback');
    expect(String(reply.message.content)).toContain('Latest prompt: Where now?');
    expect((reply.message.blocks as { kind: string }[])[0].kind).toBe('reasoning');

    events.length = 0;
    await fallback.sendApiChatMessage({
      selection: { serviceType: 'openaiCompatible', providerId: 'p1', modelId: 'm1' },
      messages: [],
    });
    expect(events).toEqual([]);

    // A stop ends the reply with the pieces that went out.
    const stopped = fallback.sendApiChatMessage({
      streamId: 's2',
      selection: { serviceType: 'openaiCompatible', providerId: 'p1', modelId: 'm1' },
      messages: [],
    });
    await vi.advanceTimersByTimeAsync(1);
    expect(await fallback.stopApiChatMessage('s2')).toBe(true);
    await vi.runAllTimersAsync();
    const partial = await stopped;
    expect(events.filter((e) => !e.done)).toHaveLength(1);
    expect(partial.message.rawContent).toBe(String(events[0].chunk).trimEnd());
    expect(await fallback.stopApiChatMessage('s2')).toBe(false);
  });

  it.each([
    ['hello world', 42, ['hello world']],
    ['a'.repeat(50), 42, ['a'.repeat(42), 'a'.repeat(8)]],
    ['one two three', 8, ['one two ', 'three']],
  ])('cuts %j at whitespace', (text, max, pieces) => {
    expect(streamPieces(text, max)).toEqual(pieces);
  });

  it('keeps secrets out of the stored settings but answers them until the page reloads', async () => {
    const fallback = createBrowserFallback(localStorage);
    await fallback.updateSettings({
      openaiCompatibleProviders: [provider],
      notificationConfig: { smtpPassword: 'mail-secret' },
      maxTurnsPerAgent: 0,
    } as unknown as AppSettings);
    const stored = localStorage.getItem('quarrow::settings') ?? '';
    expect(stored).not.toContain('sk-secret-value');
    expect(stored).not.toContain('mail-secret');
    const settings = (await fallback.getSettings()) as AppSettings & {
      notificationConfig: { smtpPassword: string };
    };
    expect(settings.notificationConfig.smtpPassword).toBe('mail-secret');
    expect(settings.maxTurnsPerAgent).toBe(50);
    expect(((await fallback.getContextStore()) as { maxTurnsPerAgent: number }).maxTurnsPerAgent).toBe(50);
    const reloaded = createBrowserFallback(localStorage);
    expect(
      ((await reloaded.getSettings()) as { notificationConfig: { smtpPassword: string } }).notificationConfig
        .smtpPassword,
    ).toBe('');
  });

  it('answers deep copies', async () => {
    const fallback = createBrowserFallback(localStorage);
    const settings = await fallback.getSettings();
    settings.cliPaths.codex = 'changed';
    expect((await fallback.getSettings()).cliPaths?.codex).toBe('auto');
  });

  const mail = {
    smtpEnabled: true,
    smtpHost: 'h',
    smtpUsername: 'u',
    smtpPassword: 'p',
    smtpFrom: 'f',
    emailRecipients: ['a@x', 'b@x'],
  };
  it.each([
    [{ smtpEnabled: false }, 'SMTP is disabled.'],
    [{ smtpHost: ' ' }, 'SMTP host is required.'],
    [{ smtpUsername: '' }, 'SMTP username is required.'],
    [{ smtpPassword: '' }, 'SMTP password is required.'],
    [{ smtpFrom: '' }, 'Sender email is required.'],
    [{ emailRecipients: [' '] }, 'At least one recipient is required.'],
  ])('refuses a test mail with %o', async (change, error) => {
    const fallback = createBrowserFallback(localStorage);
    await expect(fallback.sendTestEmailNotification({ ...mail, ...change })).rejects.toThrow(error);
  });

  it('simulates a complete test mail', async () => {
    const fallback = createBrowserFallback(localStorage);
    await expect(fallback.sendTestEmailNotification(mail)).resolves.toBe(
      'Browser fallback simulated a test email to a@x, b@x.',
    );
  });

  it('fails the calling method with the error of a refused write', async () => {
    const full = {
      getItem: () => null,
      setItem: () => {
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      },
      removeItem: () => {},
      clear: () => {},
      key: () => null,
      length: 0,
    } as Storage;
    const fallback = createBrowserFallback(full);
    await expect(fallback.updateSettings({} as AppSettings)).rejects.toThrow('The quota has been exceeded.');
  });

  it('rebuilds the seed for another project root and refuses non-web links', async () => {
    const fallback = createBrowserFallback(localStorage);
    const state = await fallback.loadAppState('/srv/other');
    expect(state.workspace).toMatchObject({
      projectName: 'quarrow',
      projectRoot: '/srv/other',
      dirtyFiles: 3,
    });
    expect(await fallback.openExternalUrl('file:///etc/passwd')).toBe(false);
    await expect(fallback.refreshProviderModels('claude', 'nope')).rejects.toThrow('Provider not found.');
  });

  it('runs checks after 900 ms and keeps the newest 200 terminal lines and 12 activity items', async () => {
    const fallback = createBrowserFallback(localStorage);
    const states: { workspace: { failingChecks: number }; activity: unknown[] }[] = [];
    await fallback.onState((s) => states.push(s as never));
    await fallback.runChecks();
    await vi.advanceTimersByTimeAsync(899);
    expect(states.at(-1)?.workspace.failingChecks).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(states.at(-1)?.workspace.failingChecks).toBe(0);
    for (let i = 0; i < 120; i++) await fallback.submitPrompt({ agentId: 'codex', prompt: `p${i}` });
    await vi.advanceTimersByTimeAsync(1200);
    const state = (await fallback.loadAppState()) as unknown as {
      terminalByAgent: { codex: unknown[] };
      activity: unknown[];
    };
    expect(state.terminalByAgent.codex).toHaveLength(200);
    expect(state.activity).toHaveLength(12);
  });

  it.each([
    ['tidy the CSS grid', 'gemini'],
    ['fix the parser', 'codex'],
  ])('hands the simulated auto step of %j to %s', async (prompt, owner) => {
    const fallback = createBrowserFallback(localStorage);
    const events: StreamChunkEvent[] = [];
    await fallback.onStream((e) => events.push(e));
    await fallback.runAutoOrchestration({ prompt, terminalTabId: 't' } as never);
    await vi.advanceTimersByTimeAsync(400);
    expect(events).toHaveLength(1);
    expect((events[0].blocks as unknown as { owner?: string }[])[1].owner).toBe(owner);
  });
});

describe('a stored application state', () => {
  type Group = { supported?: boolean; items?: { name: string }[]; error?: string | null };
  type Agent = { id: string; label?: string; mode?: string; runtime: Record<string, unknown> };
  const empty = { supported: true, items: [], error: null };
  const CODEX_SKILLS = ['frontend-design', 'frontend-skill', 'openai-docs', 'skill-creator'];
  const CODEX_MCP = ['chrome-devtools', 'pencil'];

  async function load(stored: object) {
    localStorage.setItem('quarrow::state', JSON.stringify(stored));
    const state = await createBrowserFallback(localStorage).loadAppState();
    return { state, agents: state.agents as unknown as Agent[] };
  }
  // Each agent as its id with the item names (or the error) of two groups.
  const summary = (agents: Agent[]) =>
    agents.map((a) => {
      const groups = a.runtime.resources as Record<string, Group>;
      const names = (g: Group) => g.error ?? (g.items ?? []).map((i) => i.name);
      return [a.id, names(groups.mcp), names(groups.skill)];
    });
  const codex = (resources?: object) => ({ id: 'codex', runtime: resources ? { resources } : {} });

  it.each([
    ['an agent stored without resources', {}, [codex()], [['codex', CODEX_MCP, CODEX_SKILLS]]],
    [
      'empty groups without errors in browser mode',
      {},
      [codex({ mcp: empty, plugin: empty, extension: empty, skill: empty })],
      [['codex', CODEX_MCP, CODEX_SKILLS]],
    ],
    [
      'own items, kept group by group',
      { backend: 'browser' },
      [codex({ mcp: { ...empty, items: [{ name: 'own' }] }, skill: empty })],
      [['codex', ['own'], []]],
    ],
    [
      'a group with an error',
      {},
      [codex({ mcp: { ...empty, error: 'config unreadable' } })],
      [['codex', 'config unreadable', CODEX_SKILLS]],
    ],
    [
      'empty groups outside browser mode',
      { backend: 'native' },
      [codex({ mcp: empty, skill: empty })],
      [['codex', [], []]],
    ],
    ['an agent that is not seeded', {}, [{ id: 'aider', runtime: {} }], [['aider', CODEX_MCP, CODEX_SKILLS]]],
    ['one seeded agent of three', {}, [{ id: 'gemini' }], [['gemini', ['pencil'], []]]],
  ])('merges %s with the seeded resources', async (_, environment, agents, expected) => {
    const { agents: merged } = await load({ environment, agents });
    expect(summary(merged)).toEqual(expected);
  });

  it('lays stored agents and runtimes over the seeded ones field by field', async () => {
    const { state, agents } = await load({
      workspace: { projectName: 'mine', projectRoot: '/srv/mine', branch: 'dev' },
      agents: [
        { id: 'claude', label: 'Reviewer', runtime: { version: '2.1.0' } },
        { id: 'aider', label: 'Aider' },
        'not an agent',
      ],
    });
    expect(state.workspace).toMatchObject({ projectName: 'mine', projectRoot: '/srv/mine' });
    expect(state.terminalByAgent?.codex).toHaveLength(2);
    expect(agents.map((a) => [a.id, a.label, a.mode])).toEqual([
      ['claude', 'Reviewer', 'architect'],
      ['aider', 'Aider', 'writer'],
    ]);
    expect(agents[0].runtime).toMatchObject({ installed: true, version: '2.1.0', commandPath: 'claude' });
  });

  it('takes the seeded agents when none are stored', async () => {
    const { agents } = await load({ agents: [] });
    expect(agents.map((a) => [a.id, a.runtime.commandPath])).toEqual([
      ['codex', 'codex'],
      ['claude', 'claude'],
      ['gemini', 'gemini'],
    ]);
  });
});

describe('a saved terminal state', () => {
  it('comes back in the form the native side reads, the left-out fields at their defaults', async () => {
    const fallback = createBrowserFallback(localStorage);
    expect(await fallback.loadTerminalState()).toBeNull();
    await fallback.saveTerminalState({
      workspaces: [
        {
          id: 'w1',
          name: 'demo',
          rootPath: '/srv/demo',
          branch: 'main',
          currentWriter: 'codex',
          activeAgent: 'codex',
          dirtyFiles: 2,
          failingChecks: 0,
        },
      ],
      terminalTabs: [
        {
          id: 't1',
          title: 'One',
          workspaceId: 'w1',
          selectedCli: 'claude',
          planMode: true,
          fastMode: false,
          modelOverrides: { claude: 'opus' },
          permissionOverrides: {},
          transportSessions: {},
          contextBoundariesByCli: {},
          draftPrompt: 'half',
          draftAttachments: [],
          status: 'idle',
          lastActiveAt: 'now',
        },
      ],
      chatSessions: {
        t1: {
          id: 's1',
          terminalTabId: 't1',
          workspaceId: 'w1',
          projectRoot: '/srv/demo',
          projectName: 'demo',
          messages: [{ id: 'm1', role: 'user', timestamp: 'now', content: 'hi' }],
          createdAt: 'now',
          updatedAt: 'now',
        },
      },
    } as unknown as PersistedTerminalStateInput);
    for (const reader of [fallback, createBrowserFallback(localStorage)]) {
      const state = await reader.loadTerminalState();
      expect(state?.activeTerminalTabId).toBeNull();
      expect(state?.workspaces[0]).toMatchObject({
        rootPath: '/srv/demo',
        locationKind: 'local',
        connectionId: null,
        lastSnapshot: null,
      });
      expect(state?.terminalTabs[0]).toMatchObject({
        selectedCli: 'claude',
        planMode: true,
        selectedAgent: null,
        effortLevel: null,
        handoff: null,
        modelOverrides: { claude: 'opus' },
        draftPrompt: 'half',
      });
      expect(state?.chatSessions.t1.compactedSummaries).toEqual([]);
      expect(state?.chatSessions.t1.messages[0]).toMatchObject({
        content: 'hi',
        cliId: null,
        attachments: [],
        isStreaming: false,
      });
    }
  });

  it('reads a stored value that is not an object as none, and a malformed session as absent', async () => {
    localStorage.setItem('quarrow::terminal-state', JSON.stringify(['not', 'a', 'state']));
    expect(await createBrowserFallback(localStorage).loadTerminalState()).toBeNull();
    localStorage.setItem(
      'quarrow::terminal-state',
      JSON.stringify({
        workspaces: 'none',
        terminalTabs: [],
        chatSessions: { t1: 'lost' },
        activeTerminalTabId: 7,
      }),
    );
    expect(await createBrowserFallback(localStorage).loadTerminalState()).toEqual({
      workspaces: [],
      terminalTabs: [],
      activeTerminalTabId: null,
      chatSessions: {},
    });
  });
});

describe('the conversation memory and the slash commands', () => {
  const turn = (id: string, agentId: string, timestamp: string) => ({
    id,
    agentId,
    timestamp,
    userPrompt: `ask ${id}`,
    composedPrompt: `ask ${id}`,
    rawOutput: `out ${id}`,
  });

  it('builds a missing global history from the agents in timestamp order, and the commands edit and save it', async () => {
    localStorage.setItem(
      'quarrow::context',
      JSON.stringify({
        agents: {
          codex: {
            agentId: 'codex',
            conversationHistory: [
              turn('a', 'codex', '2026-01-01T10:00:00Z'),
              turn('c', 'codex', '2026-01-01T12:00:00Z'),
            ],
            totalTokenEstimate: 7,
          },
          claude: {
            agentId: 'claude',
            conversationHistory: [turn('b', 'claude', '2026-01-01T11:00:00Z')],
            totalTokenEstimate: 5,
          },
          gemini: { agentId: 'gemini', totalTokenEstimate: 0 },
        },
        maxTurnsPerAgent: 50,
        maxOutputCharsPerTurn: 100000,
      }),
    );
    const fallback = createBrowserFallback(localStorage);
    const ids = (turns: unknown) => (turns as { id: string }[]).map((t) => t.id);
    const memory = (await fallback.getContextStore()) as { conversationHistory: unknown };
    expect(ids(memory.conversationHistory)).toEqual(['a', 'b', 'c']);

    const command = (raw: string) => {
      const [kind, ...args] = raw.slice(1).split(' ');
      return fallback.executeAcpCommand({ kind, args, rawInput: raw }, 'claude') as Promise<{
        success: boolean;
        output: string;
      }>;
    };
    expect((await command('/cost')).output).toContain('  Total: ~12 tokens');
    expect(await command('/rewind')).toMatchObject({
      success: true,
      output: 'Last conversation turn removed.',
    });
    const stored = JSON.parse(localStorage.getItem('quarrow::context') ?? '{}');
    expect(ids(stored.conversationHistory)).toEqual(['a', 'b']);
    expect(ids(stored.agents.codex.conversationHistory)).toEqual(['a']);
    expect(await fallback.getConversationHistory('gemini')).toEqual([]);

    await command('/model opus');
    const session = (await fallback.getAcpSession()) as { model: Record<string, string> };
    expect(session.model).toEqual({ claude: 'opus' });
    session.model.claude = 'changed';
    expect(((await fallback.getAcpSession()) as { model: Record<string, string> }).model.claude).toBe('opus');
  });
});

describe('the desktop-only families', () => {
  it.each([
    [{ scope: 'all', dateRange: '7d' }, 'all', '全部项目'],
    [{ scope: 'current', dateRange: '7d' }, 'current', '当前项目'],
    [{ scope: 'current', dateRange: '7d', workspacePath: '/srv/p' }, '/srv/p', '当前项目'],
  ])('answers empty usage statistics for %o', async (options, projectPath, projectName) => {
    const stats = await createBrowserFallback(localStorage).localUsageStatistics(options);
    expect(stats).toMatchObject({
      projectPath,
      projectName,
      totalSessions: 0,
      estimatedCost: 0,
      sessions: [],
    });
  });

  it('answers empty session lists and summaries, and refuses the run console', async () => {
    const fallback = createBrowserFallback(localStorage);
    expect(await fallback.listWorkspaceSessions('w1')).toEqual({
      data: [],
      nextCursor: null,
      partialSource: null,
    });
    expect(await fallback.getWorkspaceSessionProjectionSummary('w1')).toMatchObject({
      scopeKind: 'project',
      ownerWorkspaceIds: ['w1'],
      allTotal: 0,
    });
    expect(await fallback.deleteWorkspaceSessions('w1', ['s1'])).toEqual({ results: [] });
    expect(await fallback.runtimeLogDetectProfiles('w1')).toEqual([]);
    expect(await fallback.runtimeLogGetSession('w1')).toBeNull();
    await expect(fallback.runtimeLogStart('w1')).rejects.toThrow('运行控制台仅在桌面端运行时可用。');
    await expect(fallback.runtimeLogMarkExit('w1', 0)).rejects.toThrow('运行控制台仅在桌面端运行时可用。');
  });
});
