import { Trash2 } from 'lucide-react';
import { HOOK_CLI_LABELS, HOOK_EVENTS, matcherIgnored, type HookCli, type HookRow } from './hooksDocument';

const TIMEOUT_HINT: Record<HookCli, string> = {
  gemini: 'Optional: milliseconds',
  codex: 'Optional: seconds',
  claude: 'Optional: seconds, follows Claude Code',
};
const field = 'w-full rounded border px-2 py-1 text-sm';
const label = 'block text-xs font-medium text-gray-700';
const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';

/** One hook of the form: its event, matcher, timeout, whether it runs in the background, and its command. */
export function HookRowEditor({
  cli,
  row,
  i,
  onEdit,
  onRemove,
}: {
  cli: HookCli;
  row: HookRow;
  i: number;
  onEdit(change: Partial<HookRow>): void;
  onRemove(): void;
}) {
  const ignored = matcherIgnored(cli, row.event);
  const title = [row.event, row.matcher.trim(), row.async ? 'async' : ''].filter(Boolean).join(' · ');
  const id = `hook-${i}`;
  return (
    <li className="space-y-2 rounded border p-3" data-hook-row={i}>
      <div className="flex items-center gap-2">
        <h3 className="flex-1 text-sm font-medium">{title}</h3>
        <button type="button" className={button} aria-label="删除 Hook" title="删除 Hook" onClick={onRemove}>
          <Trash2 size={14} aria-hidden />
        </button>
      </div>
      <p className="text-xs text-gray-600">命令由 {HOOK_CLI_LABELS[cli]} 在对应事件触发时执行。</p>
      <div className="grid gap-2 sm:grid-cols-3">
        <div>
          <label htmlFor={`${id}-event`} className={label}>
            事件
          </label>
          <select
            id={`${id}-event`}
            className={field}
            value={row.event}
            onChange={(e) => onEdit({ event: e.target.value })}
          >
            {HOOK_EVENTS[cli].map((ev) => (
              <option key={ev} value={ev}>
                {ev}
              </option>
            ))}
          </select>
        </div>
        <div>
          <label htmlFor={`${id}-matcher`} className={label}>
            Matcher
          </label>
          <input
            id={`${id}-matcher`}
            className={field}
            disabled={ignored}
            placeholder={ignored ? 'Codex 会忽略此事件的 matcher' : '可选：工具名 / 正则 / *'}
            value={row.matcher}
            onChange={(e) => onEdit({ matcher: e.target.value })}
          />
        </div>
        <div>
          <label htmlFor={`${id}-timeout`} className={label}>
            Timeout
          </label>
          <input
            id={`${id}-timeout`}
            className={field}
            placeholder={TIMEOUT_HINT[cli]}
            value={row.timeout}
            onChange={(e) => onEdit({ timeout: e.target.value })}
          />
        </div>
      </div>
      <label className="flex items-center gap-2 text-sm">
        <input type="checkbox" checked={row.async} onChange={(e) => onEdit({ async: e.target.checked })} />
        后台异步执行
      </label>
      <div>
        <label htmlFor={`${id}-command`} className={label}>
          Command
        </label>
        <input
          id={`${id}-command`}
          className={`${field} font-mono`}
          placeholder="例如：npm test 或 sh .codex/hooks/check.sh"
          value={row.command}
          onChange={(e) => onEdit({ command: e.target.value })}
        />
      </div>
    </li>
  );
}
