import { useState } from 'react';
import type { BlockOf } from '../../lib/chat/blocks';
import {
  fileChangeLabel,
  fileNameOf,
  parseDiff,
  showsFolderChip,
  statusTone,
  titleCase,
} from './blockFormat';
import { Card, Folding, Pill, Toggle, str } from './CardParts';

// The cards of what a turn ran and changed: shell commands and file changes.

export function CommandCard({ block, root }: { block: BlockOf<'command'>; root?: string | null }) {
  const status = str(block, 'status');
  const output = str(block, 'output');
  const cwd = str(block, 'cwd');
  return (
    <Card
      heading={
        <>
          Command
          {str(block, 'label') && <Pill>{str(block, 'label')}</Pill>}
          {status && <Pill tone={statusTone(status, block.exitCode)}>{titleCase(status)}</Pill>}
        </>
      }
    >
      {showsFolderChip(cwd, root) && (
        <span className="mb-1 inline-block rounded bg-gray-100 px-1.5 font-mono text-xs" data-cwd-chip="">
          {cwd}
        </span>
      )}
      <div className="rounded bg-slate-900 p-2 font-mono text-xs text-slate-100">
        <div className="mb-1 text-[10px] text-slate-400">Shell Command</div>
        <pre className="whitespace-pre-wrap">{str(block, 'command')}</pre>
      </div>
      {output.trim() && (
        <div className="mt-1 rounded bg-slate-900 p-2 font-mono text-xs text-slate-100">
          <div className="mb-1 text-[10px] text-slate-400">Output</div>
          <Folding
            text={output}
            lines={4}
            chars={360}
            show="Show output"
            hide="Hide output"
            className="whitespace-pre-wrap"
          />
        </div>
      )}
    </Card>
  );
}

const CHANGE_COLOURS = {
  green: 'text-emerald-700',
  red: 'text-red-700',
  blue: 'text-sky-700',
  amber: 'text-amber-700',
};

export function FileChangeCard({ block }: { block: BlockOf<'fileChange'> }) {
  const [open, setOpen] = useState(false);
  const { label, colour } = fileChangeLabel(block);
  const path = str(block, 'path');
  const diff = str(block, 'diff');
  const parsed = parseDiff(diff);
  const status = str(block, 'status');
  return (
    <Card
      heading={
        <>
          <span className={CHANGE_COLOURS[colour]}>{label}</span>
          {status && <Pill tone={statusTone(status)}>{status}</Pill>}
          {(parsed.additions > 0 || parsed.deletions > 0) && (
            <span className="rounded bg-gray-100 px-1.5 font-mono" data-diff-counts="">
              +{parsed.additions}, -{parsed.deletions}
            </span>
          )}
        </>
      }
    >
      <div className="text-sm font-medium">{fileNameOf(path)}</div>
      <div className="font-mono text-xs text-gray-500">{path}</div>
      {str(block, 'movePath') && (
        <div className="text-xs text-gray-500">moved from {str(block, 'movePath')}</div>
      )}
      {diff && <Toggle open={open} onClick={() => setOpen(!open)} show="Show diff" hide="Hide diff" />}
      {open &&
        (parsed.rows.length > 0 ? (
          <div className="mt-1 max-h-[320px] overflow-auto rounded border font-mono text-xs">
            {parsed.rows.map((row, i) =>
              row.kind === 'hunk' ? (
                <div key={i} className="bg-sky-50 px-2 text-sky-800">
                  {row.text}
                </div>
              ) : (
                <div
                  key={i}
                  className={`flex px-2 ${row.kind === 'added' ? 'bg-emerald-50 text-emerald-800' : row.kind === 'deleted' ? 'bg-red-50 text-red-800' : row.kind === 'note' ? 'text-gray-500' : ''}`}
                >
                  <span className="w-4 shrink-0">{row.prefix}</span>
                  <span className="whitespace-pre-wrap">{row.text}</span>
                </div>
              ),
            )}
          </div>
        ) : (
          <pre className="mt-1 font-mono text-xs whitespace-pre-wrap">{diff}</pre>
        ))}
    </Card>
  );
}
