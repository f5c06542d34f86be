import { ChevronDown, ChevronUp, RefreshCw, Upload } from 'lucide-react';
import { TooltipButton } from './TooltipButton';

/** The changes header: list view, the commit-section toggle and the refresh button. */
export function ChangesHeader({
  view,
  onView,
  hasChanges,
  commitCollapsed,
  onToggleCommit,
  refreshing,
  onRefresh,
}: {
  view: 'flat' | 'tree';
  onView(view: 'flat' | 'tree'): void;
  hasChanges: boolean;
  commitCollapsed: boolean;
  onToggleCommit(): void;
  refreshing: boolean;
  onRefresh(): void;
}) {
  return (
    <div role="group" aria-label="Git change panel" className="flex items-center gap-1 text-xs">
      <div role="group" aria-label="List view" className="flex gap-0.5">
        {(['flat', 'tree'] as const).map((v) => (
          <button
            key={v}
            type="button"
            aria-pressed={view === v}
            className={`rounded px-2 py-0.5 ${view === v ? 'bg-gray-200' : 'hover:bg-gray-100'}`}
            onClick={() => onView(v)}
          >
            {v === 'flat' ? 'Flat' : 'Tree'}
          </button>
        ))}
      </div>
      {hasChanges && (
        <TooltipButton
          tooltip={commitCollapsed ? 'Expand commit section' : 'Collapse commit section'}
          pressed={!commitCollapsed}
          className="flex items-center gap-0.5 rounded px-2 py-0.5 hover:bg-gray-100"
          onClick={onToggleCommit}
        >
          <span aria-hidden="true">Commit</span>
          {commitCollapsed ? (
            <ChevronDown size={12} aria-hidden="true" />
          ) : (
            <ChevronUp size={12} aria-hidden="true" />
          )}
        </TooltipButton>
      )}
      <span className="ml-auto">
        <TooltipButton tooltip="Refresh Git data" onClick={onRefresh}>
          <RefreshCw size={13} aria-hidden="true" className={refreshing ? 'animate-spin' : ''} />
        </TooltipButton>
      </span>
    </div>
  );
}

export interface CommitBoxProps {
  message: string;
  onMessage(text: string): void;
  committing: boolean;
  error: string | null;
  onCommit(): void;
}

export function CommitBox({ message, onMessage, committing, error, onCommit }: CommitBoxProps) {
  return (
    <div className="mt-2 space-y-1">
      <textarea
        rows={2}
        aria-label="Commit message"
        placeholder="Commit message"
        disabled={committing}
        className="w-full rounded border border-gray-300 px-2 py-1 text-xs"
        value={message}
        onChange={(e) => onMessage(e.target.value)}
      />
      {error && <p className="text-xs text-red-700">{error}</p>}
      <button
        type="button"
        data-commit-button=""
        disabled={!message.trim() || committing}
        className="w-full rounded bg-blue-600 px-2 py-1 text-xs text-white disabled:opacity-50"
        onClick={onCommit}
      >
        {committing ? 'Committing...' : 'Commit'}
      </button>
    </div>
  );
}

export interface QuickPushProps {
  ahead: number;
  pushing: boolean;
  error: string | null;
  onPush(): void;
}

export function QuickPush({ ahead, pushing, error, onPush }: QuickPushProps) {
  return (
    <div className="mt-2">
      {error && <p className="text-xs text-red-700">{error}</p>}
      <button
        type="button"
        disabled={pushing}
        className="flex w-full items-center justify-center gap-1 rounded border border-gray-300 px-2 py-1 text-xs"
        onClick={onPush}
      >
        <Upload size={12} aria-hidden="true" className={pushing ? 'animate-pulse' : ''} />
        Push {ahead}
      </button>
    </div>
  );
}
