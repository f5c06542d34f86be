import { memo, useMemo } from 'react';
import { pairSideBySide, parseUnifiedDiff, type DiffLine, type SideEntry } from './diffParse';

export type DiffStyle = 'split' | 'unified';

const LINE_CLASS: Record<DiffLine['type'], string> = {
  add: 'bg-green-50 text-green-900',
  del: 'bg-red-50 text-red-900',
  context: '',
  hunk: 'bg-blue-50 text-blue-800',
  meta: 'bg-gray-50 text-gray-600 italic',
};

function Gutter({ value }: { value: number | null }) {
  return (
    <span className="inline-block w-10 shrink-0 pr-2 text-right text-gray-600 select-none">
      {value ?? ''}
    </span>
  );
}

function Line({ line, numbers }: { line: DiffLine | null; numbers: (number | null)[] }) {
  return (
    <div
      className={`flex whitespace-pre ${line ? LINE_CLASS[line.type] : ''}`}
      data-diff-line={line?.type ?? 'empty'}
    >
      {numbers.map((n, i) => (
        <Gutter key={i} value={n} />
      ))}
      <span>{line && line.text !== '' ? line.text : ' '}</span>
    </div>
  );
}

function sideLine(entry: SideEntry | null, side: 'left' | 'right') {
  const line = entry?.line ?? null;
  const number = line ? (side === 'left' ? line.oldLine : line.newLine) : null;
  return <Line key={entry ? entry.index : undefined} line={line} numbers={[number]} />;
}

/** One file's unified diff, side by side or in one column. */
export const DiffViewer = memo(function DiffViewer({
  diff,
  style = 'split',
}: {
  diff: string;
  style?: DiffStyle;
}) {
  const lines = useMemo(() => parseUnifiedDiff(diff), [diff]);
  const rows = useMemo(() => pairSideBySide(lines), [lines]);
  if (lines.length === 0)
    return <pre className="p-3 font-mono text-xs whitespace-pre-wrap">{diff || 'No diff available.'}</pre>;
  if (style === 'unified')
    return (
      <div className="overflow-auto font-mono text-xs" data-diff-style="unified">
        {lines.map((line, i) => (
          <Line key={i} line={line} numbers={[line.oldLine, line.newLine]} />
        ))}
      </div>
    );
  const pane = (side: 'left' | 'right') =>
    rows.map((row, i) =>
      row.kind === 'header' ? (
        <Line key={`h${row.entry.index}`} line={row.entry.line} numbers={[null]} />
      ) : (
        <div key={`p${i}`}>{sideLine(side === 'left' ? row.left : row.right, side)}</div>
      ),
    );
  return (
    <div className="grid grid-cols-2 overflow-auto font-mono text-xs" data-diff-style="split">
      <div className="min-w-0 overflow-x-auto border-r border-gray-200" data-diff-side="old">
        {pane('left')}
      </div>
      <div className="min-w-0 overflow-x-auto" data-diff-side="new">
        {pane('right')}
      </div>
    </div>
  );
});
