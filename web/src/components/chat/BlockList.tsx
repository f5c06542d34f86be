import { memo, useEffect, useRef, useState, type ReactNode } from 'react';
import { bridge } from '../../lib/bridge';
import { getShell } from '../../lib/bridge/shell';
import type { ChatImageArtifact, ChatMessageBlock } from '../../lib/bridge/types';
import { ContentRenderer, Caret } from './ContentRenderer';
import {
  activityLabel,
  fileChangeLabel,
  fileNameOf,
  goalStrip,
  groupBlocks,
  imageAddress,
  parseDiff,
  shortPreview,
  showsFolderChip,
  statusTone,
  titleCase,
  type Tone,
} from './blockFormat';
import { cliName, currentStep, timelineGroup, type StepStatus } from './planGroups';

const TONES: Record<Tone, string> = {
  success: 'bg-emerald-100 text-emerald-800',
  warning: 'bg-amber-100 text-amber-800',
  danger: 'bg-red-100 text-red-800',
  neutral: 'bg-gray-100 text-gray-700',
};

export function Pill({
  tone = 'neutral',
  children,
  title,
  keepCase = false,
}: {
  tone?: Tone;
  children: ReactNode;
  title?: string;
  /** For text a CLI gave (a tool's name may be the command it runs), shown as given. */
  keepCase?: boolean;
}) {
  return (
    <span
      title={title}
      className={`inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-[10px] font-semibold ${keepCase ? '' : 'uppercase'} ${TONES[tone]}`}
    >
      {children}
    </span>
  );
}

function Toggle({
  open,
  onClick,
  show,
  hide,
}: {
  open: boolean;
  onClick(): void;
  show: string;
  hide: string;
}) {
  return (
    <button
      type="button"
      aria-label={open ? hide : show}
      title={open ? hide : show}
      aria-expanded={open}
      onClick={onClick}
      className="mt-1 rounded-full border border-gray-300 px-2 text-xs"
    >
      {open ? '−' : '+'}
    </button>
  );
}

function Card({
  tint = 'border-gray-200 bg-white',
  heading,
  children,
}: {
  tint?: string;
  heading: ReactNode;
  children?: ReactNode;
}) {
  return (
    <div className={`rounded-lg border p-3 ${tint}`}>
      <div className="mb-1 flex flex-wrap items-center gap-2 text-xs font-semibold text-gray-700">
        {heading}
      </div>
      {children}
    </div>
  );
}

const str = (b: ChatMessageBlock, key: string): string =>
  typeof b[key] === 'string' ? (b[key] as string) : '';

function Folding({
  text,
  lines,
  chars,
  show,
  hide,
  className,
}: {
  text: string;
  lines: number;
  chars: number;
  show: string;
  hide: string;
  className: string;
}) {
  const [open, setOpen] = useState(false);
  const preview = shortPreview(text, lines, chars);
  return (
    <div>
      <div className={className}>{open || !preview.truncated ? text : preview.text}</div>
      {preview.truncated && <Toggle open={open} onClick={() => setOpen(!open)} show={show} hide={hide} />}
    </div>
  );
}

export function CommandCard({ block, root }: { block: ChatMessageBlock; root?: string | null }) {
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

function FileChangeCard({ block }: { block: ChatMessageBlock }) {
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

function RoundButton({
  label,
  danger = false,
  onClick,
}: {
  label: string;
  danger?: boolean;
  onClick(): void;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      className={`rounded-full px-3 py-1 text-xs text-white ${danger ? 'bg-red-600' : 'bg-slate-800'}`}
    >
      {label}
    </button>
  );
}

function ApprovalCard({
  block,
  onDecision,
}: {
  block: ChatMessageBlock;
  onDecision?: (requestId: string, decision: string) => void;
}) {
  const state = str(block, 'state');
  const pill =
    state === 'approvedAlways' ? (
      <Pill tone="success">Approved for this tab</Pill>
    ) : state === 'approved' ? (
      <Pill tone="success">Approved</Pill>
    ) : state === 'denied' ? (
      <Pill tone="danger">Denied</Pill>
    ) : null;
  const pending = !state || state === 'pending';
  const requestId = str(block, 'requestId');
  const button = (label: string, decision: string, danger = false) => (
    <RoundButton label={label} danger={danger} onClick={() => onDecision?.(requestId, decision)} />
  );
  return (
    <Card tint="border-amber-300 bg-amber-50" heading={<>Tool approval {pill}</>}>
      <div className="text-sm font-medium">{str(block, 'title') || str(block, 'toolName')}</div>
      {str(block, 'summary') && <div className="text-sm">{str(block, 'summary')}</div>}
      {str(block, 'description') && <div className="text-xs text-gray-600">{str(block, 'description')}</div>}
      {pending && onDecision && (
        <div className="mt-2 flex gap-2">
          {button('Yes', 'allowOnce')}
          {button(str(block, 'persistentLabel') || 'Yes, for this tab', 'allowAlways')}
          {button('No', 'deny', true)}
        </div>
      )}
    </Card>
  );
}

const ROUTE_STATES: Record<string, string> = {
  accepted: 'Queued',
  switched: 'Switched',
  cancelled: 'Cancelled',
};

function AutoRouteCard({ block, onRoute }: { block: ChatMessageBlock; onRoute?: (action: string) => void }) {
  const state = str(block, 'state');
  const pending = !state || state === 'pending';
  return (
    <Card
      tint="border-sky-300 bg-sky-50"
      heading={
        <>
          Auto routing <Pill tone={pending ? 'warning' : 'success'}>{ROUTE_STATES[state] ?? 'Pending'}</Pill>
        </>
      }
    >
      <div className="text-sm font-medium">{str(block, 'title')}</div>
      <div className="text-sm">{str(block, 'reason')}</div>
      {str(block, 'modeHint') && <div className="text-xs text-gray-600">{str(block, 'modeHint')}</div>}
      {pending && onRoute && (
        <div className="mt-2 flex gap-2">
          {(
            [
              ['Run now', 'run'],
              ['Switch CLI', 'switch'],
              ['Cancel', 'cancel'],
            ] as const
          ).map(([label, action]) => (
            <RoundButton
              key={action}
              label={label}
              danger={action === 'cancel'}
              onClick={() => onRoute(action)}
            />
          ))}
        </div>
      )}
    </Card>
  );
}

const GOAL_COLOURS: Record<string, string> = {
  blue: 'border-sky-500',
  amber: 'border-amber-500',
  green: 'border-emerald-500',
  grey: 'border-gray-400',
};

export function GoalStrip({ block, streaming }: { block: ChatMessageBlock; streaming: boolean }) {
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

export function assetAddress(path: string): string | null {
  try {
    return getShell().convertFileSrc(path);
  } catch {
    return null;
  }
}

export function ImageViewer({
  src,
  artifact,
  onClose,
}: {
  src: string;
  artifact: ChatImageArtifact;
  onClose(): void;
}) {
  const closeButton = useRef<HTMLButtonElement>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const overflow = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    closeButton.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      document.body.style.overflow = overflow;
      if (previous?.isConnected) previous.focus();
    };
  }, [onClose]);
  const path = artifact.path ?? '';
  const local = path !== '' && !/^(?:data:|https?:\/\/)/i.test(path);
  return (
    <div
      className="fixed inset-0 z-50 flex flex-col items-center justify-center bg-black/85"
      role="dialog"
      aria-modal="true"
      aria-label={artifact.fileName ?? 'Image'}
      onMouseDown={(e) => e.target === e.currentTarget && onClose()}
    >
      <div className="mb-2 flex items-center gap-3 text-sm text-white">
        <span>{artifact.fileName}</span>
        <span className="text-gray-300">{artifact.mediaType}</span>
        {local && (
          <button
            type="button"
            aria-label="Show image in folder"
            title={busy ? 'Opening folder...' : 'Show image in folder'}
            className="rounded-full bg-white/20 px-2"
            onClick={() => {
              if (busy) return;
              setBusy(true);
              bridge
                .revealPathInFileManager(path)
                .catch(() => false)
                .finally(() => setBusy(false));
            }}
          >
            {busy ? '…' : '↗'}
          </button>
        )}
        <button
          ref={closeButton}
          type="button"
          aria-label="Close image preview"
          className="rounded-full bg-white/20 px-2"
          onClick={onClose}
        >
          ×
        </button>
      </div>
      <img
        src={src}
        alt={artifact.alt ?? artifact.fileName ?? ''}
        className="max-h-[94vh] max-w-[min(96vw,1600px)] object-contain"
      />
    </div>
  );
}

function ImageFigure({ block }: { block: ChatMessageBlock }) {
  const artifact = (block.artifact ?? {}) as ChatImageArtifact;
  const [failed, setFailed] = useState(false);
  const [open, setOpen] = useState(false);
  const src = imageAddress(artifact.source, artifact.path, assetAddress);
  return (
    <figure className="rounded-lg border border-gray-200 bg-white p-2">
      {src && !failed ? (
        <button
          type="button"
          title="Click to enlarge"
          aria-label={`Open image preview for ${artifact.fileName ?? ''}`}
          onClick={() => setOpen(true)}
        >
          <img
            src={src}
            alt={artifact.alt ?? ''}
            className="max-h-64 rounded"
            onError={() => setFailed(true)}
          />
        </button>
      ) : (
        <div className="text-sm text-gray-500">Unable to preview generated image.</div>
      )}
      <figcaption className="mt-1 text-xs text-gray-500">
        {artifact.fileName} {artifact.mediaType}
      </figcaption>
      {open && src && <ImageViewer src={src} artifact={artifact} onClose={() => setOpen(false)} />}
    </figure>
  );
}

const STEP_COLOURS: Record<StepStatus, string> = {
  failed: 'text-red-700',
  completed: 'text-emerald-700',
  running: 'text-sky-700',
  synthesizing: 'text-sky-700',
  skipped: 'text-gray-400',
  planning: 'text-gray-700',
  planned: 'text-gray-700',
};

export function groupTone(status: StepStatus): Tone {
  if (status === 'completed') return 'success';
  if (status === 'failed') return 'danger';
  if (status === 'running' || status === 'synthesizing') return 'warning';
  return 'neutral';
}

export function PlanTimeline({ blocks, streaming }: { blocks: ChatMessageBlock[]; streaming: boolean }) {
  const g = timelineGroup(blocks, streaming);
  const current = currentStep(g.steps);
  const title = (g.plan && str(g.plan, 'title')) || (g.hasOrchestration ? 'Execution plan' : 'Plan outline');
  const goal = g.plan ? str(g.plan, 'goal') : '';
  const summary = g.plan ? str(g.plan, 'summary') : '';
  return (
    <div className="rounded-lg border border-gray-200 bg-white p-3" data-plan-timeline="">
      <div className="flex flex-wrap items-center gap-2">
        <Pill>{g.hasOrchestration ? 'Execution timeline' : 'Plan timeline'}</Pill>
        <Pill tone={groupTone(g.status)}>{titleCase(g.status)}</Pill>
        <span className="rounded-full bg-slate-800 px-2 text-[10px] text-white">
          {g.steps.length} {g.steps.length === 1 ? 'step' : 'steps'}
        </span>
        {g.isLive && <Pill tone="warning">● Live</Pill>}
      </div>
      <div className="mt-1 text-sm font-semibold">{title}</div>
      {goal && <div className="text-sm">{goal}</div>}
      {summary && summary !== goal && <div className="text-xs text-gray-600">{summary}</div>}
      <ol className="mt-2 border-l-2 border-gray-200 pl-3">
        {g.steps.map((step, i) => {
          const tinted = ['running', 'synthesizing', 'skipped'].includes(step.status) || step === current;
          return (
            <li
              key={step.id}
              className={`mb-2 rounded p-1.5 ${tinted ? 'bg-gray-50' : ''}`}
              data-step-status={step.status}
            >
              <div className={`flex flex-wrap items-center gap-2 text-xs ${STEP_COLOURS[step.status]}`}>
                <span className="inline-flex h-5 w-5 items-center justify-center rounded-full border">
                  {step.status === 'completed' ? '✓' : step.status === 'failed' ? '×' : i + 1}
                </span>
                <span>Step {i + 1}</span>
                {step.owner && <Pill>{cliName(step.owner)}</Pill>}
                <Pill tone={groupTone(step.status)}>{step.status}</Pill>
              </div>
              <div className="text-sm">{step.title}</div>
              {step.summary && (
                <div className="text-xs whitespace-pre-wrap text-gray-600">{step.summary}</div>
              )}
              {step.result && <div className="mt-1 rounded border p-1 text-xs">{step.result}</div>}
            </li>
          );
        })}
      </ol>
      {!g.hasOrchestration && g.intro && (
        <div className="rounded border p-2 text-xs whitespace-pre-wrap">{g.intro}</div>
      )}
      {g.hasOrchestration && g.planText && (
        <div className="mt-1">
          <div className="text-xs font-semibold">Draft plan notes</div>
          <div className="text-xs whitespace-pre-wrap">{g.planText}</div>
        </div>
      )}
    </div>
  );
}

const STATUS_TINTS: Record<string, string> = {
  error: 'border-red-300 bg-red-50',
  warning: 'border-amber-300 bg-amber-50',
};

function BlockView({
  block,
  streaming,
  root,
  onDecision,
  onRoute,
}: {
  block: ChatMessageBlock;
  streaming: boolean;
  root?: string | null;
  onDecision?: (requestId: string, decision: string) => void;
  onRoute?: (action: string) => void;
}) {
  switch (block.kind) {
    case 'text':
      return <ContentRenderer content={str(block, 'text')} contentFormat={str(block, 'format') || null} />;
    case 'reasoning':
      return (
        <Card tint="border-violet-200 bg-violet-50" heading="Reasoning Summary">
          <Folding
            text={str(block, 'text')}
            lines={2}
            chars={220}
            show="Show reasoning"
            hide="Hide reasoning"
            className="font-mono text-xs whitespace-pre-wrap"
          />
        </Card>
      );
    case 'command':
      return <CommandCard block={block} root={root} />;
    case 'fileChange':
      return <FileChangeCard block={block} />;
    case 'tool': {
      const body = [str(block, 'source'), str(block, 'summary')].filter((s) => s !== '').join('\n\n');
      return (
        <Card
          heading={
            <>
              Tool <Pill keepCase>{str(block, 'tool')}</Pill>
              {str(block, 'status') && <Pill>{str(block, 'status')}</Pill>}
            </>
          }
        >
          {body && (
            <Folding
              text={body}
              lines={2}
              chars={260}
              show="Show details"
              hide="Hide details"
              className="text-xs whitespace-pre-wrap"
            />
          )}
        </Card>
      );
    }
    case 'subagent':
      return (
        <Card
          heading={
            <>
              Subagent <Pill>{str(block, 'label')}</Pill>
              {str(block, 'status') && <Pill>{str(block, 'status')}</Pill>}
            </>
          }
        >
          <div className="text-sm">{str(block, 'description')}</div>
        </Card>
      );
    case 'approvalRequest':
      return <ApprovalCard block={block} onDecision={onDecision} />;
    case 'autoRoute':
      return <AutoRouteCard block={block} onRoute={onRoute} />;
    case 'status':
      return (
        <Card
          tint={STATUS_TINTS[str(block, 'level')] ?? 'border-gray-200 bg-gray-50'}
          heading={str(block, 'level')}
        >
          <pre className="font-mono text-xs whitespace-pre-wrap">{str(block, 'text')}</pre>
        </Card>
      );
    case 'codexGoal':
      return <GoalStrip block={block} streaming={streaming} />;
    case 'image':
      return <ImageFigure block={block} />;
    default:
      return null;
  }
}

export interface BlockListProps {
  blocks: ChatMessageBlock[];
  streaming: boolean;
  root?: string | null;
  onDecision?: (requestId: string, decision: string) => void;
  onRoute?: (action: string) => void;
  hideTimelinesWhileStreaming?: boolean;
}

/** One card per block; each run of planning blocks is one timeline. */
export const BlockList = memo(function BlockList({
  blocks,
  streaming,
  root,
  onDecision,
  onRoute,
  hideTimelinesWhileStreaming,
}: BlockListProps) {
  const items = groupBlocks(blocks).filter(
    (item) => !(item.kind === 'timeline' && hideTimelinesWhileStreaming && streaming),
  );
  return (
    <div className="flex flex-col gap-2" data-block-list="">
      {items.map((item) =>
        item.kind === 'timeline' ? (
          <PlanTimeline key={item.index} blocks={item.blocks} streaming={streaming} />
        ) : (
          <div key={item.index} data-block-kind={item.block.kind}>
            <BlockView
              block={item.block}
              streaming={streaming}
              root={root}
              onDecision={onDecision}
              onRoute={onRoute}
            />
          </div>
        ),
      )}
      {streaming && (
        <div
          className="border-t border-dashed border-gray-300 pt-1 text-xs text-gray-500"
          data-activity-line=""
        >
          {activityLabel(blocks)}...
          <Caret />
        </div>
      )}
    </div>
  );
});
