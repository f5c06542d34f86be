import { memo, useMemo, type CSSProperties, type RefObject } from 'react';
import { WindowedRows } from '../WindowedRows';
import { pairSideBySide, parseUnifiedDiff, type DiffLine } from './diffParse';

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

function Line({
  line,
  numbers,
  place,
}: {
  line: DiffLine | null;
  numbers: (number | null)[];
  place: CSSProperties;
}) {
  return (
    <div
      className={`flex whitespace-pre ${line ? LINE_CLASS[line.type] : ''}`}
      style={place}
      data-diff-line={line?.type ?? 'empty'}
    >
      {numbers.map((n, i) => (
        <Gutter key={i} value={n} />
      ))}
      <span>{line && line.text !== '' ? line.text : ' '}</span>
    </div>
  );
}

// Every diff line is one text-xs line (whitespace-pre): the window places rows at this pitch.
const LINE_HEIGHT = 16;

/** The longest line's width in characters, so a column scrolls sideways as far as the whole diff needs. */
function widest(lines: readonly DiffLine[]): number {
  let most = 0;
  for (const line of lines) if (line.text.length > most) most = line.text.length;
  return most;
}

/**
 * One file's unified diff, side by side or in one column. Only the rows in view (and some around
 * them) are mounted: a diff of a hundred thousand lines costs what its screenful costs.
 */
export const DiffViewer = memo(function DiffViewer({
  diff,
  style = 'split',
  pane = null,
}: {
  diff: string;
  style?: DiffStyle;
  /** The element that scrolls the diff up and down (else its nearest scrolling parent). */
  pane?: RefObject<HTMLElement | null> | null;
}) {
  const lines = useMemo(() => parseUnifiedDiff(diff), [diff]);
  const rows = useMemo(() => pairSideBySide(lines), [lines]);
  const width = useMemo(() => widest(lines), [lines]);
  const unifiedHeights = useMemo(() => new Array<number>(lines.length).fill(LINE_HEIGHT), [lines]);
  const splitHeights = useMemo(() => new Array<number>(rows.length).fill(LINE_HEIGHT), [rows]);
  if (lines.length === 0)
    return <pre className="p-3 font-mono text-xs whitespace-pre-wrap">{diff || 'No diff available.'}</pre>;
  // Gutters are 2.5rem each; the text needs its characters beside them.
  const minWidth = (gutters: number) => `calc(${width + 1}ch + ${gutters * 2.5}rem)`;
  if (style === 'unified')
    return (
      <div className="relative overflow-x-auto font-mono text-xs" data-diff-style="unified">
        <div style={{ minWidth: minWidth(2) }}>
          <WindowedRows
            pane={pane}
            heights={unifiedHeights}
            render={(i, place) => (
              <Line key={i} line={lines[i]} numbers={[lines[i].oldLine, lines[i].newLine]} place={place} />
            )}
          />
        </div>
      </div>
    );
  const side = (which: 'left' | 'right') => (i: number, place: CSSProperties) => {
    const row = rows[i];
    if (row.kind === 'header')
      return <Line key={`h${row.entry.index}`} line={row.entry.line} numbers={[null]} place={place} />;
    const line = (which === 'left' ? row.left : row.right)?.line ?? null;
    const number = line ? (which === 'left' ? line.oldLine : line.newLine) : null;
    return <Line key={`p${i}`} line={line} numbers={[number]} place={place} />;
  };
  return (
    <div className="relative grid grid-cols-2 font-mono text-xs" data-diff-style="split">
      <div className="min-w-0 overflow-x-auto border-r border-gray-200" data-diff-side="old">
        <div style={{ minWidth: minWidth(1) }}>
          <WindowedRows pane={pane} heights={splitHeights} render={side('left')} />
        </div>
      </div>
      <div className="min-w-0 overflow-x-auto" data-diff-side="new">
        <div style={{ minWidth: minWidth(1) }}>
          <WindowedRows pane={pane} heights={splitHeights} render={side('right')} />
        </div>
      </div>
    </div>
  );
});
