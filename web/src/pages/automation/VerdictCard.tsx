import { decisionLabel } from './automationDisplay';
import type { verdictParts } from './automationCenterRules';
import { Chip } from './automationUi';

/** The newest run's verdict: its conclusion, folded to counts or opened to the missing checks and next steps. */
export function VerdictCard({
  verdict,
  decision,
  verdictOpen,
  setVerdictOpen,
}: {
  verdict: ReturnType<typeof verdictParts>;
  decision: string | null | undefined;
  verdictOpen: boolean;
  setVerdictOpen(open: boolean): void;
}) {
  return (
    <div className="rounded border bg-white p-3 text-sm">
      <div className="flex items-center gap-2">
        <h3 className="flex-1 font-semibold">最近验收</h3>
        <button
          type="button"
          title={verdictOpen ? '收起最近验收' : '展开最近验收'}
          aria-label={verdictOpen ? '收起最近验收' : '展开最近验收'}
          aria-expanded={verdictOpen}
          onClick={() => setVerdictOpen(!verdictOpen)}
        >
          {verdictOpen ? '▲' : '▼'}
        </button>
      </div>
      <p>{verdict.conclusion}</p>
      {verdictOpen ? (
        <div className="mt-2 grid grid-cols-3 gap-2 text-xs">
          <div>
            <strong>结论</strong>
            <p>{verdict.conclusion}</p>
          </div>
          <div>
            <strong>未满足项</strong>
            {verdict.missing.length ? (
              <ul>
                {verdict.missing.map((m) => (
                  <li key={m}>{m}</li>
                ))}
              </ul>
            ) : (
              <p>当前没有记录到明确缺口。</p>
            )}
          </div>
          <div>
            <strong>下一轮建议</strong>
            {verdict.steps.length ? (
              <ul>
                {verdict.steps.map((m) => (
                  <li key={m}>{m}</li>
                ))}
              </ul>
            ) : (
              <p>{verdict.feedback ?? '当前没有额外建议。'}</p>
            )}
          </div>
          {verdict.evidence && (
            <div className="col-span-3">
              <strong>判定依据</strong>
              <p>{verdict.evidence}</p>
            </div>
          )}
        </div>
      ) : (
        <div className="mt-1 flex gap-2">
          <Chip>
            结论：
            {decisionLabel(decision)}
          </Chip>
          <Chip>未满足项：{verdict.missing.length}</Chip>
          <Chip>建议步骤：{verdict.steps.length}</Chip>
        </div>
      )}
    </div>
  );
}
