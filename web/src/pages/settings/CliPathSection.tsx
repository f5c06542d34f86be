import type { AgentCard } from '../../lib/bridge/types';
import { cliRows } from '../../lib/clis';
import { Row, Section, field } from './settingsRows';
import type { WorkingSettings } from './generalSettings';

const CLI_LABELS = cliRows.map((row) => [row.id, row.title] as const);

/** Each CLI's path override beside what the runtime found for it. */
export function CliPathSection({
  agents,
  cliPaths,
  onChange,
}: {
  agents: AgentCard[];
  cliPaths: WorkingSettings['cliPaths'];
  onChange(cliPaths: WorkingSettings['cliPaths']): void;
}) {
  return (
    <Section title="CLI 可执行路径">
      <Row
        label="桌面端 CLI 路径覆盖"
        description="留空或填写 `auto` 时按当前运行环境的 PATH 自动探测。填写完整路径后，点击右上角保存，应用会自动重新检测运行时。"
      >
        <div className="space-y-2">
          {CLI_LABELS.map(([id, label]) => {
            const runtime = agents.find((a) => a.id === id)?.runtime;
            const installed = runtime?.installed === true;
            return (
              <div key={id} className="rounded border p-2">
                <div className="mb-1 flex items-center gap-2">
                  <label htmlFor={`cli-path-${id}`} className="text-sm font-medium">
                    {label}
                  </label>
                  <span
                    className={`rounded px-1 text-xs ${installed ? 'bg-green-100 text-green-900' : 'bg-amber-100 text-amber-900'}`}
                  >
                    {installed ? '已检测' : '未检测到'}
                  </span>
                </div>
                <input
                  id={`cli-path-${id}`}
                  className={field}
                  placeholder={`auto 或 /opt/homebrew/bin/${id}`}
                  value={cliPaths[id] ?? ''}
                  onChange={(e) => onChange({ ...cliPaths, [id]: e.target.value })}
                />
                <p className="mt-1 text-xs text-gray-700">
                  当前运行时：
                  {installed
                    ? runtime?.commandPath?.trim() || '已检测到可执行文件'
                    : runtime?.lastError?.trim() || '当前未检测到可执行文件'}
                </p>
              </div>
            );
          })}
        </div>
      </Row>
    </Section>
  );
}
