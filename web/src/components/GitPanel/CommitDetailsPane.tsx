import { localDateTime } from '../../lib/pageTime';
import type { GitCommitDetails, GitCommitFileChange } from '../../lib/bridge/contract.gen';
import { commitFileKey } from '../../lib/store/git/answers';
import { FileIcon } from '../FileIcon/FileIcon';
import { statusLetter } from './diffParse';

export interface CommitDetailsPaneProps {
  details: GitCommitDetails | null;
  loading: boolean;
  error: string | null | undefined;
  activeFile: string | null;
  onOpenFile(file: GitCommitFileChange): void;
}

/** The selected commit: its changed files, each opening its diff, and its message. */
export function CommitDetailsPane({
  details,
  loading,
  error,
  activeFile,
  onOpenFile,
}: CommitDetailsPaneProps) {
  const files = details?.files ?? [];
  return (
    <section aria-label="提交详情" className="min-h-0 overflow-auto p-2 text-xs">
      <h3 className="font-semibold">
        {details
          ? `Changed Files ${files.length} files · +${details.totalAdditions} / -${details.totalDeletions}`
          : 'Commit Details'}
      </h3>
      {error ? (
        <p className="text-red-700">{error}</p>
      ) : loading && !details ? (
        <p className="text-gray-600">Loading commit details…</p>
      ) : !details ? (
        <p className="text-gray-600">Select a commit to view details.</p>
      ) : (
        <>
          <div role="group" aria-label="Changed files" className="mt-1">
            {files.length === 0 && <p className="text-gray-600">No file changes in this commit.</p>}
            {files.map((f) => {
              const key = commitFileKey(f);
              return (
                <button
                  key={key}
                  type="button"
                  aria-current={activeFile === key ? 'true' : undefined}
                  className={`flex w-full items-center gap-1 text-left ${activeFile === key ? 'bg-blue-50' : 'hover:bg-gray-50'}`}
                  onClick={() => onOpenFile(f)}
                >
                  <span className="w-3 font-mono">{statusLetter(f.status)}</span>
                  <FileIcon filePath={f.path} />
                  <span className="min-w-0 flex-1 truncate">{f.path}</span>
                  <span className="text-green-700">+{f.additions}</span>/
                  <span className="text-red-700">-{f.deletions}</span>
                </button>
              );
            })}
          </div>
          <dl className="mt-2 space-y-1">
            <dt className="font-semibold">Title</dt>
            <dd>{details.summary || '(no message)'}</dd>
            <dt className="font-semibold">Message</dt>
            <dd className="whitespace-pre-wrap">{details.message || details.summary || '(empty)'}</dd>
            <dd className="text-gray-600">
              Author {details.author || 'unknown'} · Time {localDateTime(details.commitTime)} · Commit{' '}
              {details.sha}
            </dd>
          </dl>
        </>
      )}
    </section>
  );
}
