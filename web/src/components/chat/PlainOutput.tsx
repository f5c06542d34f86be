import { useState } from 'react';
import type { ParsedOutputBlock } from '../../lib/chat/cliText';
import { CommandCard } from './CommandCards';
import { ContentRenderer } from './ContentRenderer';

// A finished reply without blocks, drawn from what its text parses into.

export function PlainOutput({ blocks }: { blocks: ParsedOutputBlock[] }) {
  return (
    <div className="flex flex-col gap-2">
      {blocks.map((b, i) => {
        switch (b.kind) {
          case 'command':
            return <CommandCard key={i} block={{ kind: 'command', label: b.label, command: b.command }} />;
          case 'edit':
            return (
              <div key={i} className="rounded-lg border border-gray-200 p-2 text-sm">
                <span className="font-semibold uppercase">{b.verb}</span>
                {b.additions !== null && <span className="ml-2 text-emerald-700">+{b.additions}</span>}
                {b.deletions !== null && <span className="ml-1 text-red-700">-{b.deletions}</span>}
                <div>{b.path.split('/').pop()}</div>
                <div className="font-mono text-xs text-gray-500">{b.path}</div>
              </div>
            );
          case 'status':
            return (
              <div
                key={i}
                className={`rounded-lg border p-2 ${b.level === 'warning' ? 'border-amber-300 bg-amber-50' : 'border-red-300 bg-red-50'}`}
              >
                <div className="text-xs font-semibold">{b.level === 'warning' ? 'Warning' : 'Error'}</div>
                <pre className="font-mono text-xs whitespace-pre-wrap">{b.text}</pre>
              </div>
            );
          case 'log':
            return <LogCard key={i} text={b.text} />;
          default:
            return <ContentRenderer key={i} content={b.text} contentFormat={b.format} />;
        }
      })}
    </div>
  );
}

function LogCard({ text }: { text: string }) {
  const [open, setOpen] = useState(false);
  const long = text.split('\n').length > 4 || text.length > 220;
  return (
    <div className="rounded-lg bg-slate-900 p-2 text-slate-100">
      <div className="text-[10px] text-slate-400">Log output</div>
      <pre className="font-mono text-xs whitespace-pre-wrap">
        {long && !open ? text.split('\n').slice(0, 4).join('\n') : text}
      </pre>
      {long && (
        <button
          type="button"
          className="rounded-full border border-slate-500 px-2 text-xs"
          onClick={() => setOpen(!open)}
        >
          {open ? 'Hide logs' : 'Show logs'}
        </button>
      )}
    </div>
  );
}
