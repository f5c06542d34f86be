import type { ChatMessageBlock } from '../../lib/bridge/types';
import { titleCase, type Tone } from './blockFormat';
import { Pill, str } from './CardParts';
import { cliName, currentStep, timelineGroup, type StepStatus } from './planGroups';

const STEP_COLOURS: Record<StepStatus, string> = {
  failed: 'text-red-700',
  completed: 'text-emerald-700',
  running: 'text-sky-700',
  synthesizing: 'text-sky-700',
  skipped: 'text-gray-400',
  planning: 'text-gray-700',
  planned: 'text-gray-700',
};

export function groupTone(status: StepStatus): Tone {
  if (status === 'completed') return 'success';
  if (status === 'failed') return 'danger';
  if (status === 'running' || status === 'synthesizing') return 'warning';
  return 'neutral';
}

export function PlanTimeline({ blocks, streaming }: { blocks: ChatMessageBlock[]; streaming: boolean }) {
  const g = timelineGroup(blocks, streaming);
  const current = currentStep(g.steps);
  const title = (g.plan && str(g.plan, 'title')) || (g.hasOrchestration ? 'Execution plan' : 'Plan outline');
  const goal = g.plan ? str(g.plan, 'goal') : '';
  const summary = g.plan ? str(g.plan, 'summary') : '';
  return (
    <div className="rounded-lg border border-gray-200 bg-white p-3" data-plan-timeline="">
      <div className="flex flex-wrap items-center gap-2">
        <Pill>{g.hasOrchestration ? 'Execution timeline' : 'Plan timeline'}</Pill>
        <Pill tone={groupTone(g.status)}>{titleCase(g.status)}</Pill>
        <span className="rounded-full bg-slate-800 px-2 text-[10px] text-white">
          {g.steps.length} {g.steps.length === 1 ? 'step' : 'steps'}
        </span>
        {g.isLive && <Pill tone="warning">● Live</Pill>}
      </div>
      <div className="mt-1 text-sm font-semibold">{title}</div>
      {goal && <div className="text-sm">{goal}</div>}
      {summary && summary !== goal && <div className="text-xs text-gray-600">{summary}</div>}
      <ol className="mt-2 border-l-2 border-gray-200 pl-3">
        {g.steps.map((step, i) => {
          const tinted = ['running', 'synthesizing', 'skipped'].includes(step.status) || step === current;
          return (
            <li
              key={step.id}
              className={`mb-2 rounded p-1.5 ${tinted ? 'bg-gray-50' : ''}`}
              data-step-status={step.status}
            >
              <div className={`flex flex-wrap items-center gap-2 text-xs ${STEP_COLOURS[step.status]}`}>
                <span className="inline-flex h-5 w-5 items-center justify-center rounded-full border">
                  {step.status === 'completed' ? '✓' : step.status === 'failed' ? '×' : i + 1}
                </span>
                <span>Step {i + 1}</span>
                {step.owner && <Pill>{cliName(step.owner)}</Pill>}
                <Pill tone={groupTone(step.status)}>{step.status}</Pill>
              </div>
              <div className="text-sm">{step.title}</div>
              {step.summary && (
                <div className="text-xs whitespace-pre-wrap text-gray-600">{step.summary}</div>
              )}
              {step.result && <div className="mt-1 rounded border p-1 text-xs">{step.result}</div>}
            </li>
          );
        })}
      </ol>
      {!g.hasOrchestration && g.intro && (
        <div className="rounded border p-2 text-xs whitespace-pre-wrap">{g.intro}</div>
      )}
      {g.hasOrchestration && g.planText && (
        <div className="mt-1">
          <div className="text-xs font-semibold">Draft plan notes</div>
          <div className="text-xs whitespace-pre-wrap">{g.planText}</div>
        </div>
      )}
    </div>
  );
}
