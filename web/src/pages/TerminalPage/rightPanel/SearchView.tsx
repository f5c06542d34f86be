import { useDeferredValue, useState } from 'react';
import { openWorkspaceFile } from '../../../lib/services/openWorkspaceFile';
import { useWorkspaceTextSearch, type SearchResult } from '../../../lib/services/workspaceSearch';
import type { WorkspaceRecord } from '../../../lib/store/records';
import { failureText } from '../../../lib/requests/failure';
import { toggled } from './panelModel';
import { RemoteWaitStop } from '../../../components/RemoteWaitStop';

export function searchSummary(
  query: string,
  searching: boolean,
  error: string | null,
  result: SearchResult | null,
) {
  if (!query) return '输入内容后开始搜索';
  if (searching) return '正在搜索...';
  if (error) return error;
  if (result) return `${result.fileCount} 个文件，${result.matchCount} 处匹配`;
  return '';
}

const TOGGLE = 'rounded px-1.5 py-0.5 font-mono text-xs';

export function SearchView({ workspace }: { workspace: WorkspaceRecord }) {
  const [text, setText] = useState('');
  const deferred = useDeferredValue(text);
  const query = deferred.trim();
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [wholeWord, setWholeWord] = useState(false);
  const [isRegex, setIsRegex] = useState(false);
  const [more, setMore] = useState(false);
  const [include, setInclude] = useState('');
  const [exclude, setExclude] = useState('');
  const answer = useWorkspaceTextSearch(workspace.rootPath, workspace.id, {
    query,
    caseSensitive,
    wholeWord,
    isRegex,
    include,
    exclude,
  });
  // While the typed text has not reached the search yet, no answer belongs to it.
  const typing = text.trim() !== query;
  const result = typing ? null : answer.result;
  const error = typing ? null : answer.error;
  const searching = answer.searching || (typing && text.trim() !== '');
  const [open, setOpen] = useState<Set<string>>(new Set());
  // Why the last clicked match did not open in another program; kept until the next click.
  const [openError, setOpenError] = useState<string | null>(null);
  const remote = workspace.locationKind === 'ssh';

  const [seenWorkspace, setSeenWorkspace] = useState(workspace.id);
  if (seenWorkspace !== workspace.id) {
    setSeenWorkspace(workspace.id);
    setText('');
    setCaseSensitive(false);
    setWholeWord(false);
    setIsRegex(false);
    setInclude('');
    setExclude('');
    setOpenError(null);
  }
  // Each new answer opens every file it found.
  const [seenResult, setSeenResult] = useState(result);
  if (seenResult !== result) {
    setSeenResult(result);
    if (result) setOpen(new Set(result.files.map((f) => f.path)));
  }

  const openMatch = (path: string, at: { line: number; column: number }) => {
    setOpenError(null);
    openWorkspaceFile(workspace, path, at).then(
      (opened) => {
        if (!opened) setOpenError(`无法在其他程序中打开 ${path}。`);
      },
      (e: unknown) => setOpenError(`无法打开 ${path}：${failureText(e)}`),
    );
  };

  const toggle = (on: boolean, set: (v: boolean) => void, label: string, mark: string) => (
    <button
      type="button"
      aria-label={label}
      title={label}
      aria-pressed={on}
      className={`${TOGGLE} ${on ? 'bg-blue-100 text-blue-800' : 'hover:bg-gray-100'}`}
      onClick={() => set(!on)}
    >
      {mark}
    </button>
  );

  const summary = searchSummary(query, searching, error, result);
  const shownResult = query ? result : null;
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-panel-view="search">
      <div className="space-y-1 border-b border-gray-200 p-2">
        <div className="flex items-center gap-1">
          <input
            aria-label="搜索工作区"
            placeholder="搜索工作区"
            className="min-w-0 flex-1 rounded border border-gray-300 px-2 py-1 text-sm"
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
          {toggle(caseSensitive, setCaseSensitive, '区分大小写', 'Aa')}
          {toggle(wholeWord, setWholeWord, '全词匹配', 'ab')}
          {toggle(isRegex, setIsRegex, '正则表达式', '.*')}
          {toggle(more, setMore, '更多搜索选项', '…')}
        </div>
        {(more || text.trim() !== '') && (
          <>
            <input
              aria-label="包含模式"
              placeholder="包含模式，例如 src/**/*.ts"
              className="w-full rounded border border-gray-300 px-2 py-1 text-xs"
              value={include}
              onChange={(e) => setInclude(e.target.value)}
            />
            <input
              aria-label="排除模式"
              placeholder="排除模式，例如 dist/**"
              className="w-full rounded border border-gray-300 px-2 py-1 text-xs"
              value={exclude}
              onChange={(e) => setExclude(e.target.value)}
            />
          </>
        )}
      </div>
      <p className="px-2 py-1 text-xs text-gray-700" data-search-summary="">
        {summary}
        <RemoteWaitStop workspace={workspace} waiting={searching} />
      </p>
      {openError && (
        <p role="alert" className="px-2 text-xs text-red-700">
          {openError}
        </p>
      )}
      {shownResult?.limitHit && !searching && (
        <p className="px-2 text-xs text-amber-700">结果达到上限，已截断显示。</p>
      )}
      <div className="min-h-0 flex-1 overflow-auto">
        {shownResult && !searching && shownResult.files.length === 0 && (
          <p className="px-2 text-xs text-gray-600">没有找到匹配内容。</p>
        )}
        {shownResult?.files.map((file) => (
          <div key={file.path}>
            <button
              type="button"
              aria-expanded={open.has(file.path)}
              className="flex w-full items-center gap-1 px-2 py-0.5 text-left text-xs hover:bg-gray-50"
              onClick={() => setOpen((s) => toggled(s, file.path))}
            >
              <span aria-hidden="true">›</span>
              <span className="min-w-0 flex-1 truncate font-mono">{file.path}</span>
              <span className="rounded-full bg-gray-100 px-1.5">{file.matchCount}</span>
            </button>
            {open.has(file.path) &&
              file.matches.map((m, i) => (
                <button
                  key={i}
                  type="button"
                  disabled={remote}
                  title={`${file.path}:${m.line}:${m.column}`}
                  className="flex w-full gap-2 py-0.5 pr-2 pl-6 text-left text-xs hover:bg-gray-50 disabled:opacity-60"
                  onClick={() => openMatch(file.path, { line: m.line, column: m.column })}
                >
                  <span className="shrink-0 font-mono text-gray-600">
                    {m.line}:{m.column}
                  </span>
                  <span className="truncate font-mono">{m.preview}</span>
                </button>
              ))}
          </div>
        ))}
      </div>
    </div>
  );
}
