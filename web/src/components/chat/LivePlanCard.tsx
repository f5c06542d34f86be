import { ChevronDown, X } from 'lucide-react';
import { Pill } from './CardParts';
import { blockText } from '../../lib/chat/blocks';
import { cliName, currentStep, type PlanCardModel } from './planGroups';

const ROW_TINTS: Record<string, string> = {
  completed: 'bg-emerald-50',
  failed: 'bg-red-50',
  running: 'bg-sky-50',
  synthesizing: 'bg-sky-50',
};

export function LivePlanCard({
  model,
  collapsed,
  exiting,
  onToggle,
  onDismiss,
}: {
  model: PlanCardModel;
  collapsed: boolean;
  exiting: boolean;
  onToggle(): void;
  onDismiss(): void;
}) {
  const { group } = model;
  const current = currentStep(group.steps);
  const done = group.steps.filter((s) => s.status === 'completed').length;
  const title =
    current?.title || (group.plan && blockText(group.plan, 'title')) || `${cliName(model.cliId)} plan`;
  const tone =
    group.status === 'completed'
      ? 'success'
      : group.status === 'failed'
        ? 'danger'
        : group.status === 'running' || group.status === 'synthesizing'
          ? 'warning'
          : 'neutral';
  return (
    <div
      className={`rounded-xl border border-gray-200 bg-white shadow transition-all duration-[2400ms] ${exiting ? 'scale-95 opacity-0' : ''}`}
      data-live-plan-card=""
      data-chat-search-ignore="true"
    >
      <div className="flex items-center">
        <button
          type="button"
          aria-expanded={!collapsed}
          onClick={onToggle}
          className="flex min-w-0 flex-1 items-center gap-2 px-3 py-2 text-left text-sm"
        >
          <Pill>Plan</Pill>
          <Pill tone={tone}>
            {group.status === 'synthesizing'
              ? 'Synthesizing'
              : group.status.charAt(0).toUpperCase() + group.status.slice(1)}
          </Pill>
          <span className="text-xs text-gray-500">
            {done}/{group.steps.length || 1}
          </span>
          <span className="truncate">{title}</span>
          <ChevronDown size={14} aria-hidden="true" className={collapsed ? '' : 'rotate-180'} />
        </button>
        <button type="button" aria-label="关闭计划卡片" title="关闭" onClick={onDismiss} className="px-2">
          <X size={14} aria-hidden="true" />
        </button>
      </div>
      {!collapsed && (
        <ol className="max-h-[13rem] overflow-y-auto px-3 pb-2">
          {group.steps.length === 0 && (
            <li className="text-xs text-gray-500">Preparing execution steps...</li>
          )}
          {group.steps.map((step, i) => (
            <li
              key={step.id}
              className={`flex items-center gap-2 rounded px-2 py-1 text-xs ${ROW_TINTS[step.status] ?? (step === current ? 'bg-violet-50' : 'bg-white')}`}
            >
              <span className="inline-flex h-4 w-4 items-center justify-center rounded-full border">
                {step.status === 'completed' ? (
                  '✓'
                ) : step.status === 'running' || step.status === 'synthesizing' ? (
                  <span className="h-2 w-2 animate-spin rounded-full border border-sky-600 border-t-transparent" />
                ) : (
                  i + 1
                )}
              </span>
              {step.title}
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}
