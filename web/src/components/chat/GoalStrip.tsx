import type { BlockOf } from '../../lib/chat/blocks';
import { goalStrip } from './blockFormat';
import { Pill } from './CardParts';

const GOAL_COLOURS: Record<string, string> = {
  blue: 'border-sky-500',
  amber: 'border-amber-500',
  green: 'border-emerald-500',
  grey: 'border-gray-400',
};

export function GoalStrip({ block, streaming }: { block: BlockOf<'codexGoal'>; streaming: boolean }) {
  const g = goalStrip(block, streaming);
  return (
    <div
      className={`flex items-center gap-2 rounded-lg border border-l-4 bg-white px-3 py-2 ${GOAL_COLOURS[g.colour]}`}
      data-goal-strip=""
    >
      <span aria-hidden="true">◎</span>
      <span className="text-[10px] font-semibold text-gray-500 uppercase">Codex goal</span>
      <span className="min-w-0 flex-1 truncate text-sm">{g.message}</span>
      <Pill title={`Codex goal: ${g.label}`}>
        <span className={`h-1.5 w-1.5 rounded-full bg-current ${g.live ? 'animate-pulse' : ''}`} />
        {g.label}
      </Pill>
      {g.live && (g.elapsed || g.tokens) && <Pill>{[g.elapsed, g.tokens].filter(Boolean).join(' · ')}</Pill>}
    </div>
  );
}
