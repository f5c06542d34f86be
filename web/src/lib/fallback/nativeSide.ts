// The browser fallback's answers for the application state, settings and providers, terminal
// state, chat turns, pickers and links, and the CLI catalog: all computed in the page.

import type {
  AgentPromptRequest,
  ApiChatReply,
  ApiChatRequest,
  ApiChatStreamEvent,
  AppSettingsInput,
  AutoOrchestrationRequest,
  ChatPromptRequest,
  ContextStore,
  ConversationTurn,
  ModelProviderConfig,
  NotificationConfig,
  NotificationConfigInput,
  PersistedTerminalState,
  PersistedTerminalStateInput,
  SettingsChange,
} from '../bridge/contract.gen';
import type { AppSettings, AppStateDto, StreamChunkEvent, TerminalLineEvent } from '../bridge/types';
import { SERVICE_TYPE_INFO, isServiceType, providersOf, withProviders, type ServiceType } from '../providers';
import {
  BROWSER_NOTE,
  KEYS,
  clone,
  clockTime,
  fallbackId,
  mergeStoredState,
  readStored,
  seedState,
} from './fallbackState';
import { normalizeSettings, withoutSecrets } from './fallbackSettings';
import { cliRow, cliRowOrFirst, firstCli } from '../clis';
import { goalOwner } from '../automationRules';
import { settingsDefaults } from '../settingsDefaults';
import { terminalStateRecord } from './terminalRecords';
import { cannedReply } from './cannedReplies';
import { storedContext } from './storedContext';
import { apiChatReply } from './apiChatReply';

export { cannedReply, streamPieces } from './cannedReplies';

type Obj = Record<string, unknown>;
type Listener<T> = (payload: T) => void;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

export const CHUNK_MS = 100;

const MAIL_CHECKS: [(c: NotificationConfig) => boolean, string][] = [
  [(c) => c.smtpEnabled === true, 'SMTP is disabled.'],
  [(c) => !!String(c.smtpHost ?? '').trim(), 'SMTP host is required.'],
  [(c) => !!String(c.smtpUsername ?? '').trim(), 'SMTP username is required.'],
  [(c) => !!String(c.smtpPassword ?? '').trim(), 'SMTP password is required.'],
  [(c) => !!String(c.smtpFrom ?? '').trim(), 'Sender email is required.'],
  [
    (c) => Array.isArray(c.emailRecipients) && c.emailRecipients.some((r) => String(r).trim()),
    'At least one recipient is required.',
  ],
];

export class FallbackNative {
  state: AppStateDto;
  context: ContextStore;
  settings: AppSettings;
  settingsRevision = 0;
  terminal: PersistedTerminalState | null;
  readonly stateListeners = new Set<Listener<AppStateDto>>();
  readonly terminalListeners = new Set<Listener<TerminalLineEvent>>();
  readonly streamListeners = new Set<Listener<StreamChunkEvent>>();
  readonly apiListeners = new Set<Listener<ApiChatStreamEvent>>();
  private readonly runningStreams = new Set<string>();

  constructor(private readonly storage: Storage) {
    const stored = readStored(storage, KEYS.state);
    this.state = isObj(stored) ? mergeStoredState(stored) : seedState();
    this.context = storedContext(readStored(storage, KEYS.context));
    this.settings = normalizeSettings(readStored(storage, KEYS.settings), this.root());
    this.terminal = terminalStateRecord(readStored(storage, KEYS.terminal));
  }

  private root(): string {
    return this.state.workspace?.projectRoot ?? seedState().workspace.projectRoot;
  }

  /** A refused write fails the calling method with the browser's error. */
  save(key: string, value: unknown): void {
    this.storage.setItem(key, JSON.stringify(value));
  }

  saveTerminal(state: PersistedTerminalStateInput): void {
    this.save(KEYS.terminal, state);
    this.terminal = terminalStateRecord(clone(state));
  }

  emitState(): void {
    this.save(KEYS.state, this.state);
    for (const l of [...this.stateListeners]) l(clone(this.state));
  }

  addLine(agentId: string, speaker: string, content: string): void {
    const line = { id: fallbackId('line'), speaker, content, time: clockTime() };
    const all = (this.state.terminalByAgent ??= {});
    all[agentId] = [...(all[agentId] ?? []), line].slice(-200);
    for (const l of [...this.terminalListeners]) l(clone({ agentId, line }));
  }

  addActivity(tone: string, title: string, detail: string): void {
    this.state.activity = [
      { id: fallbackId('activity'), time: clockTime(), tone, title, detail },
      ...(this.state.activity ?? []),
    ].slice(0, 12);
  }

  addArtifact(source: string, title: string, kind: string, summary: string): void {
    const artifact = {
      id: fallbackId('artifact'),
      source,
      title,
      kind,
      summary,
      confidence: cliRowOrFirst(source).outputConfidence,
      createdAt: 'just now',
    };
    this.state.artifacts = [artifact, ...(this.state.artifacts ?? [])].slice(0, 10);
  }

  recordTurn(agentId: string, prompt: string, reply: string, startedAt: number, writeMode: boolean): void {
    const limit = Number(this.context.maxTurnsPerAgent) || settingsDefaults.maxTurnsPerAgent;
    const turn: ConversationTurn = {
      id: fallbackId('turn'),
      agentId,
      timestamp: new Date().toISOString(),
      userPrompt: prompt,
      composedPrompt: prompt,
      rawOutput: reply,
      outputSummary: reply.length > 500 ? `${reply.slice(0, 500)}...` : reply,
      durationMs: Date.now() - startedAt,
      exitCode: 0,
      writeMode,
    };
    const agents = this.context.agents;
    const agent = (agents[agentId] ??= { agentId, conversationHistory: [], totalTokenEstimate: 0 });
    agent.conversationHistory = [...agent.conversationHistory, turn].slice(-limit);
    agent.totalTokenEstimate = Number(agent.totalTokenEstimate ?? 0) + Math.ceil(reply.length / 4);
    this.context.conversationHistory = [...this.context.conversationHistory, turn].slice(-limit);
    this.save(KEYS.context, this.context);
  }

  loadAppState(projectRoot?: string | null): AppStateDto {
    const root = projectRoot?.trim();
    if (root && root !== this.root()) {
      this.state = seedState(root);
      this.state.environment = {
        backend: 'browser',
        shellReady: false,
        toolchainReady: false,
        notes: [BROWSER_NOTE],
      };
    }
    this.emitState();
    return clone(this.state);
  }

  updateSettings(next: AppSettingsInput): SettingsChange {
    this.settings = normalizeSettings(next, this.root());
    this.context.maxTurnsPerAgent = this.settings.maxTurnsPerAgent;
    this.context.maxOutputCharsPerTurn = this.settings.maxOutputCharsPerTurn;
    this.save(KEYS.settings, withoutSecrets(this.settings));
    this.save(KEYS.context, this.context);
    this.settingsRevision += 1;
    return { revision: this.settingsRevision, settings: clone(this.settings) };
  }

  refreshProviderModels(serviceType: string, providerId: string): ModelProviderConfig {
    const type: ServiceType = isServiceType(serviceType) ? serviceType : 'openaiCompatible';
    const list = providersOf(this.settings, type);
    const provider = list.find((p) => p.id === providerId);
    if (!provider) throw new Error('Provider not found.');
    const now = new Date().toISOString();
    const refreshed: ModelProviderConfig = {
      ...provider,
      models: provider.models.length > 0 ? provider.models : clone(SERVICE_TYPE_INFO[type].defaultModels),
      updatedAt: now,
      lastRefreshedAt: now,
    };
    this.settings = withProviders(
      this.settings,
      type,
      list.map((p) => (p.id === providerId ? refreshed : p)),
    );
    this.save(KEYS.settings, withoutSecrets(this.settings));
    return clone(refreshed);
  }

  sendTestEmail(config: NotificationConfigInput): string {
    const mail = normalizeSettings({ notificationConfig: config }, this.root()).notificationConfig;
    for (const [ok, text] of MAIL_CHECKS) if (!ok(mail)) throw new Error(text);
    return `Browser fallback simulated a test email to ${mail.emailRecipients.join(', ')}.`;
  }

  sendChatMessage(request: ChatPromptRequest): string {
    const cliId = String(request.cliId ?? firstCli);
    const prompt = String(request.prompt ?? '');
    const tabId = String(request.terminalTabId ?? '');
    const messageId = fallbackId('msg');
    const startedAt = Date.now();
    const session = request.transportSession;
    const transportSession = {
      cliId,
      kind: 'browser-fallback',
      threadId: typeof session?.threadId === 'string' ? session.threadId : null,
      turnId: fallbackId('turn'),
      model: typeof request.modelOverride === 'string' ? request.modelOverride : null,
      permissionMode: typeof request.permissionOverride === 'string' ? request.permissionOverride : null,
      contextWindowTokens: null,
      lastSyncAt: new Date().toISOString(),
    };
    this.addActivity('info', `${cliId} queued`, 'Prompt dispatched to the selected CLI.');
    this.emitState();
    const reply = cannedReply(cliId, prompt);
    const words = reply.split(' ');
    const send = (event: StreamChunkEvent) => {
      for (const l of [...this.streamListeners]) l(clone(event));
    };
    const timer = setInterval(() => {
      if (words.length > 0) {
        send({
          terminalTabId: tabId,
          messageId,
          chunk: `${words.splice(0, 3).join(' ')} `,
          done: false,
          exitCode: null,
          durationMs: null,
        });
        return;
      }
      clearInterval(timer);
      send({
        terminalTabId: tabId,
        messageId,
        chunk: '',
        done: true,
        exitCode: 0,
        durationMs: Date.now() - startedAt,
        finalContent: reply,
        contentFormat: 'markdown',
        transportKind: cliRow(cliId)?.transportKind || 'browser-fallback',
        transportSession,
        blocks: [{ kind: 'text', text: reply, format: 'markdown' }],
      });
      this.recordTurn(cliId, prompt, reply, startedAt, true);
      this.addActivity(
        'success',
        `${cliId} finished`,
        'The job output was captured and added to the project record.',
      );
      this.emitState();
    }, CHUNK_MS);
    return messageId;
  }

  stopApiChatMessage(streamId: string): boolean {
    return this.runningStreams.delete(streamId);
  }

  sendApiChatMessage(request: ApiChatRequest): Promise<ApiChatReply> {
    return apiChatReply(request, this.settings, this.runningStreams, this.apiListeners);
  }

  private writer(): string {
    return this.state.workspace?.currentWriter || firstCli;
  }

  runChecks(): string {
    const w = this.writer();
    this.addLine(w, 'system', 'running workspace checks...');
    this.addActivity(
      'info',
      'Checks started',
      'Executing the default validation command for the current project.',
    );
    this.emitState();
    setTimeout(() => {
      const done = 'Validation finished successfully in browser fallback mode.';
      if (this.state.workspace) this.state.workspace.failingChecks = 0;
      this.addLine(w, w, done);
      this.addActivity('success', 'Checks completed', 'Validation command finished successfully.');
      this.addArtifact(w, 'Validation result', 'diff', done);
      this.emitState();
    }, 900);
    return fallbackId('checks');
  }

  submitPrompt(request: AgentPromptRequest): string {
    const agentId = String(request.agentId ?? firstCli);
    const prompt = String(request.prompt ?? '');
    const startedAt = Date.now();
    const writeMode = agentId === this.writer();
    this.addLine(agentId, 'user', prompt);
    this.addActivity('info', `${agentId} queued`, 'Prompt dispatched to the selected CLI.');
    this.emitState();
    setTimeout(() => {
      const reply = cannedReply(agentId, prompt);
      this.addLine(agentId, agentId, reply);
      this.addArtifact(agentId, `${agentId} output`, 'diff', reply);
      this.addActivity(
        'success',
        `${agentId} finished`,
        'The job output was captured and added to the project record.',
      );
      this.recordTurn(agentId, prompt, reply, startedAt, writeMode);
      this.emitState();
    }, 1200);
    return fallbackId('job');
  }

  requestReview(agentId: string): string {
    const startedAt = Date.now();
    this.addActivity('info', `${agentId} queued`, 'Review request dispatched to the selected CLI.');
    this.emitState();
    setTimeout(() => {
      const prompt = 'Review the active workspace and identify the next best move.';
      const reply = cannedReply(agentId, prompt);
      const agent = (this.state.agents ?? []).find((a) => a.id === agentId);
      this.addLine(agentId, agentId, reply);
      const kind = cliRowOrFirst(agentId).reviewKind;
      this.addArtifact(agentId, `${agent?.label ?? agentId} review`, kind, reply);
      this.addActivity(
        'success',
        `${agentId} finished`,
        'The review output was captured and added to the project record.',
      );
      this.recordTurn(agentId, prompt, reply, startedAt, false);
      this.emitState();
    }, 1200);
    return fallbackId('job');
  }

  runAutoOrchestration(request: AutoOrchestrationRequest): string {
    const prompt = String(request.prompt ?? '');
    const messageId = fallbackId('msg');
    const startedAt = Date.now();
    setTimeout(() => {
      const owner = goalOwner(prompt);
      const event: StreamChunkEvent = {
        terminalTabId: String(request.terminalTabId ?? ''),
        messageId,
        chunk: '',
        done: true,
        exitCode: 0,
        durationMs: Date.now() - startedAt,
        finalContent:
          'Auto mode is fully available only in the desktop runtime. The browser fallback simulates the orchestration trace.',
        contentFormat: 'markdown',
        transportKind: 'browser-fallback',
        transportSession: null,
        blocks: [
          {
            kind: 'orchestrationPlan',
            title: 'Auto orchestration by Claude',
            goal: prompt,
            summary: 'Browser fallback completed the simulated run.',
            status: 'completed',
          },
          {
            kind: 'orchestrationStep',
            stepId: 'step-1',
            owner,
            title: 'Simulated worker execution',
            summary: 'This is a browser fallback preview of the orchestration UI.',
            result: 'No real CLI execution happened in browser mode.',
            status: 'completed',
          },
        ],
      };
      for (const l of [...this.streamListeners]) l(clone(event));
    }, 400);
    return messageId;
  }
}
