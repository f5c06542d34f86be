// The plan timeline of a finished message and the floating card of a streaming one: status words,
// plan text parsed into steps, and the two group builders.

import type { ChatMessageBlock } from '../../lib/bridge/types';
import { blockField, blockText, type BlockKey } from '../../lib/chat/blocks';
import type { ChatMessage } from '../../lib/store/records';
import type { LivePlan } from '../../lib/store/chat/chatContext';
import { PLAN_KINDS } from './blockFormat';
import { cliRowOrFirst } from '../../lib/clis';

export type StepStatus =
  'planning' | 'planned' | 'running' | 'synthesizing' | 'completed' | 'failed' | 'skipped';

export interface PlanStep {
  id: string;
  owner: string | null;
  title: string;
  summary: string | null;
  result: string | null;
  status: StepStatus;
  source: 'orchestration' | 'plan';
}

export interface PlanGroup {
  plan: ChatMessageBlock | null;
  steps: PlanStep[];
  status: StepStatus;
  intro: string | null;
  planText: string | null;
  isLive: boolean;
  hasOrchestration: boolean;
}

const SELF: StepStatus[] = ['planned', 'running', 'synthesizing', 'completed', 'failed', 'skipped'];

export function normalizeStepStatus(word: unknown, view: 'card' | 'timeline'): StepStatus {
  const w = (typeof word === 'string' ? word : '')
    .trim()
    .toLowerCase()
    .replace(/[\s_]+/g, '-');
  if (w === 'in-progress' || w === 'active') return 'running';
  if (w === 'inprogress') return view === 'card' ? 'running' : 'planning';
  if (w === 'done' || w === 'success') return 'completed';
  if (w === 'pending' || w === 'queued' || w === 'todo') return 'planned';
  if (w === 'error') return 'failed';
  return (SELF as string[]).includes(w) ? (w as StepStatus) : 'planning';
}

interface ParsedStep {
  title: string;
  summary: string | null;
  status: StepStatus | null;
}

const STEP_LINE = /^(?:step\s*)?(?:\d+|[a-z])(?:[.):-]|(?:\s*[-:]))\s+(.+)$/i;
const BULLET_LINE = /^[-*•]\s+(.+)$/;
const BRACKETED = /^\[([^\]]+)\]\s*(.+)$/;

export function parsePlanText(
  text: string,
  view: 'card' | 'timeline',
): { steps: ParsedStep[]; intro: string | null } {
  const intro: string[] = [];
  const steps: ParsedStep[] = [];
  let current: { title: string; details: string[]; status: StepStatus | null } | null = null;
  const close = () => {
    if (!current) return;
    const summary = current.details.join('\n').trim();
    steps.push({ title: current.title.trim(), summary: summary || null, status: current.status });
    current = null;
  };
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line) {
      const target = current ? current.details : intro;
      if (target.length > 0 && target[target.length - 1] !== '') target.push('');
      continue;
    }
    const step = STEP_LINE.exec(line) ?? BULLET_LINE.exec(line);
    if (step) {
      close();
      const rest = step[1];
      const bracket = BRACKETED.exec(rest);
      current = bracket
        ? { title: bracket[2].trim() || rest, details: [], status: normalizeStepStatus(bracket[1], view) }
        : { title: rest, details: [], status: null };
    } else if (current) (current as { details: string[] }).details.push(line);
    else intro.push(line);
  }
  close();
  if (steps.length > 0) return { steps, intro: intro.join('\n').trim() || null };
  const whole = text.trim();
  return { steps: whole ? [{ title: whole, summary: null, status: null }] : [], intro: null };
}

function str(block: ChatMessageBlock, key: BlockKey): string | null {
  return blockText(block, key) || null;
}

function joinedPlanText(blocks: ChatMessageBlock[]): string {
  return blocks
    .filter((b) => b.kind === 'plan')
    .map((b) => (str(b, 'text') ?? '').trim())
    .filter(Boolean)
    .join('\n\n');
}

function planTextSteps(parsed: ParsedStep[], idPrefix: string, fallback: StepStatus): PlanStep[] {
  return parsed.map((s, i) => ({
    id: `${idPrefix}${i + 1}`,
    owner: null,
    title: s.title,
    summary: s.summary,
    result: null,
    status: s.status ?? fallback,
    source: 'plan' as const,
  }));
}

function promote(steps: PlanStep[], anyParsedStatus: boolean) {
  if (steps.length === 0 || steps.some((s) => ['running', 'synthesizing', 'failed'].includes(s.status)))
    return;
  const target = anyParsedStatus
    ? steps.find((s) => s.status === 'planned')
    : steps.find((s) => s.status !== 'completed' && s.status !== 'skipped');
  if (target) target.status = 'running';
}

function groupStatus(
  plan: ChatMessageBlock | null,
  steps: PlanStep[],
  live: boolean,
  view: 'card' | 'timeline',
): StepStatus {
  if (plan && str(plan, 'status')) return normalizeStepStatus(blockField(plan, 'status'), view);
  if (steps.some((s) => s.status === 'failed')) return 'failed';
  if (steps.some((s) => s.status === 'running')) return 'running';
  if (steps.some((s) => s.status === 'completed'))
    return steps.every((s) => s.status === 'completed') ? 'completed' : 'running';
  return live ? 'planning' : 'completed';
}

function orchestrationSteps(
  blocks: ChatMessageBlock[],
  idPrefix: string,
  view: 'card' | 'timeline',
): PlanStep[] {
  return blocks
    .filter((b) => b.kind === 'orchestrationStep')
    .map((b, i) => ({
      id: str(b, 'stepId') ?? `${idPrefix}${i + 1}`,
      owner: str(b, 'owner'),
      title: str(b, 'title') ?? '',
      summary: str(b, 'summary'),
      result: str(b, 'result'),
      status: str(b, 'status') ? normalizeStepStatus(b.status, view) : 'planned',
      source: 'orchestration' as const,
    }));
}

export function timelineGroup(blocks: ChatMessageBlock[], live: boolean): PlanGroup {
  const plan = blocks.find((b) => b.kind === 'orchestrationPlan') ?? null;
  const hasOrchestration = blocks.some(
    (b) => b.kind === 'orchestrationStep' || b.kind === 'orchestrationPlan',
  );
  const text = joinedPlanText(blocks);
  const parsed = parsePlanText(text, 'timeline');
  let steps: PlanStep[];
  if (hasOrchestration) steps = orchestrationSteps(blocks, 'step-', 'timeline');
  else {
    steps = planTextSteps(parsed.steps, 'plan-step-', live ? 'planned' : 'completed');
    if (live)
      promote(
        steps,
        parsed.steps.some((s) => s.status !== null),
      );
  }
  return {
    plan,
    steps,
    status: groupStatus(plan, steps, live, 'timeline'),
    intro: (plan && str(plan, 'summary')) ?? parsed.intro,
    planText: hasOrchestration && text ? text : null,
    isLive: live || steps.some((s) => s.status === 'running'),
    hasOrchestration,
  };
}

export function cardGroup(blocks: ChatMessageBlock[], live: boolean): PlanGroup {
  const plan = blocks.find((b) => b.kind === 'orchestrationPlan') ?? null;
  const hasSteps = blocks.some((b) => b.kind === 'orchestrationStep');
  const parsed = parsePlanText(joinedPlanText(blocks), 'card');
  let steps: PlanStep[];
  if (hasSteps) steps = orchestrationSteps(blocks, 'overlay-step-', 'card');
  else {
    steps = planTextSteps(parsed.steps, 'overlay-plan-', 'planned');
    promote(
      steps,
      parsed.steps.some((s) => s.status !== null),
    );
  }
  return {
    plan,
    steps,
    status: groupStatus(plan, steps, live, 'card'),
    intro: (plan && str(plan, 'summary')) ?? parsed.intro,
    planText: null,
    isLive: live || steps.some((s) => s.status === 'running'),
    hasOrchestration: hasSteps || plan !== null,
  };
}

export function currentStep(steps: PlanStep[]): PlanStep | null {
  return (
    steps.find((s) => s.status === 'running') ??
    steps.find((s) => s.status === 'failed') ??
    steps.find((s) => s.status === 'planned') ??
    steps[steps.length - 1] ??
    null
  );
}

export function cliName(cli: string | null | undefined): string {
  return cliRowOrFirst(cli).name;
}

export interface PlanCardModel {
  key: string;
  group: PlanGroup;
  cliId: string;
}

export function planCardModel(
  messages: ChatMessage[],
  livePlan: LivePlan | null | undefined,
): PlanCardModel | null {
  let message: ChatMessage | null = null;
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    const m = messages[i];
    if (m.role === 'assistant' && m.isStreaming && (m.blocks ?? []).some((b) => PLAN_KINDS.has(b.kind))) {
      message = m;
      break;
    }
  }
  const blocks = (livePlan ? livePlan.blocks : (message?.blocks ?? [])).filter((b) => PLAN_KINDS.has(b.kind));
  if (blocks.length === 0) return null;
  const group = cardGroup(blocks, livePlan ? true : Boolean(message?.isStreaming));
  const cliId = livePlan?.cliId || message?.cliId;
  if (!cliId) return null;
  const title = group.plan ? str(group.plan, 'title') : null;
  const key =
    livePlan?.messageId ||
    message?.id ||
    (title ? `${cliId}:${title}` : null) ||
    group.steps[0]?.id ||
    'plan';
  return { key, group, cliId };
}
