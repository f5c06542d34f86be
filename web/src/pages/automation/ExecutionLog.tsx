import { formatDateTime, shownText, speakerOf, type RunMessage } from './automationDisplay';
import { FocusPanel } from './automationUi';
import type { NodeRunRecord } from './runCanvasModel';
import { drawerEmptyText, drawerTitle } from './workflowsPageRules';

const SPEAKER_TONES: Record<string, string> = {
  user: 'bg-sky-100 text-sky-800',
  assistant: 'bg-emerald-100 text-emerald-800',
};

/** The run's log drawer: the shared context or the chosen node's own log, and why a paused node waits. */
export function ExecutionLog({
  nodeRun,
  view,
  onView,
  ordered,
  reason,
  paused,
  childLoading,
  detailLoading,
  onResume,
  onClose,
}: {
  nodeRun: NodeRunRecord | null;
  view: 'shared' | 'node';
  onView(view: 'shared' | 'node'): void;
  ordered: RunMessage[];
  reason: string | null;
  paused: boolean;
  childLoading: boolean;
  detailLoading: boolean;
  onResume(): void;
  onClose(): void;
}) {
  return (
    <FocusPanel
      role="complementary"
      label="Execution Log"
      focus="button"
      className="absolute bottom-0 right-0 top-0 z-30 flex w-[380px] flex-col gap-2 overflow-auto border-l bg-white p-3 text-xs"
      onEscape={onClose}
    >
      <div className="flex items-center gap-2">
        <div className="flex-1">
          <h3 className="font-semibold">Execution Log</h3>
          <p>{drawerTitle(nodeRun, view)}</p>
        </div>
        <button type="button" aria-label="关闭日志抽屉" onClick={onClose}>
          ×
        </button>
      </div>
      <div className="flex items-center gap-1">
        <button
          type="button"
          aria-pressed={view === 'shared'}
          className="rounded border px-2"
          onClick={() => onView('shared')}
        >
          共享上下文
        </button>
        {nodeRun && (
          <button
            type="button"
            aria-pressed={view === 'node'}
            className="rounded border px-2"
            onClick={() => onView('node')}
          >
            {nodeRun.automationRunId ? '节点执行日志' : '节点上下文片段'}
          </button>
        )}
        <span className="flex-1" />
        <span>{ordered.length}</span>
        {paused && (
          <button type="button" className="rounded border px-2" onClick={onResume}>
            继续执行
          </button>
        )}
      </div>
      {reason && <p className="rounded bg-amber-50 p-2 text-amber-900">{reason}</p>}
      {ordered.length === 0 ? (
        <p>{drawerEmptyText(nodeRun, view, childLoading, detailLoading)}</p>
      ) : (
        ordered.map((m) => (
          <div key={m.id} className="rounded border p-2">
            <div className="mb-1 flex items-center gap-2">
              <span className={`rounded px-1 ${SPEAKER_TONES[m.role] ?? 'bg-slate-100 text-slate-700'}`}>
                {speakerOf(m)}
              </span>
              <span>{formatDateTime(m.timestamp)}</span>
            </div>
            <pre className="whitespace-pre-wrap break-words font-mono">{shownText(m)}</pre>
          </div>
        ))
      )}
    </FocusPanel>
  );
}
