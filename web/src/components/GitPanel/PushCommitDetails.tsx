import { localDateTime } from '../../lib/pageTime';
import { useEffect, useState, type ReactNode } from 'react';
import type { GitCommitFileChange } from '../../lib/bridge/contract.gen';
import { pageStore, usePageStore } from '../../lib/store/store';
import { FileIcon } from '../FileIcon/FileIcon';
import { statusLetter } from './diffParse';

const git = () => pageStore.store.getState();

interface DetailFolder {
  name: string;
  key: string;
  folders: DetailFolder[];
  files: GitCommitFileChange[];
}

/** Folders sorted by name, then files sorted by path. */
export function commitFileTree(files: GitCommitFileChange[]): DetailFolder {
  const root: DetailFolder = { name: '', key: '', folders: [], files: [] };
  for (const f of [...files].sort((a, b) => a.path.localeCompare(b.path))) {
    let node = root;
    for (const segment of f.path.split('/').slice(0, -1)) {
      let next = node.folders.find((x) => x.name === segment);
      if (!next) {
        next = { name: segment, key: `${node.key}/${segment}`, folders: [], files: [] };
        node.folders.push(next);
      }
      node = next;
    }
    node.files.push(f);
  }
  const sort = (n: DetailFolder) => {
    n.folders.sort((a, b) => a.name.localeCompare(b.name));
    n.folders.forEach(sort);
  };
  sort(root);
  return root;
}

/** One commit the push would send: its subject, author and changed files as a folder tree. */
export function PushCommitDetails({
  sha,
  rootName,
  onOpenFile,
}: {
  sha: string;
  rootName: string;
  onOpenFile(file: GitCommitFileChange): void;
}) {
  const state = usePageStore((s) => s.gitWorkbench?.pushDetails ?? null);
  const [folded, setFolded] = useState<Set<string>>(new Set());
  useEffect(() => {
    void git().loadPushCommitDetails(sha);
    return () => git().dropPushCommitDetails();
  }, [sha]);
  if (!state || state.sha !== sha) return <p className="text-gray-600">正在加载提交详情…</p>;
  if (state.error || !state.details) return <p className="text-red-700">{state.error}</p>;
  const d = state.details;
  const files = d.files;
  const toggle = (key: string) =>
    setFolded((s) => {
      const next = new Set(s);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  const rows = (node: DetailFolder, depth: number): ReactNode[] => [
    ...node.folders.flatMap((f) => [
      <button
        key={f.key}
        type="button"
        aria-expanded={!folded.has(f.key)}
        className="block w-full text-left"
        style={{ paddingLeft: depth * 14 }}
        onClick={() => toggle(f.key)}
      >
        {f.name}/
      </button>,
      ...(folded.has(f.key) ? [] : rows(f, depth + 1)),
    ]),
    ...node.files.map((f) => (
      <button
        key={f.path}
        type="button"
        className="flex w-full items-center gap-1 text-left hover:bg-gray-50"
        style={{ paddingLeft: depth * 14 }}
        onClick={() => onOpenFile(f)}
      >
        <span className="font-mono">{statusLetter(f.status)}</span>
        <FileIcon filePath={f.path} />
        <span className="min-w-0 flex-1 truncate">{f.path.split('/').pop()}</span>
        <span className="text-green-700">+{f.additions}</span>/
        <span className="text-red-700">-{f.deletions}</span>
      </button>
    )),
  ];
  return (
    <div data-push-details={sha}>
      <p className="font-medium">{d.summary || '(no message)'}</p>
      <p className="font-mono">{d.sha || sha}</p>
      <p className="text-gray-600">
        {d.author || 'unknown'} · {localDateTime(d.commitTime)}
      </p>
      <h4 className="mt-1 font-semibold">变更文件 {files.length}</h4>
      {files.length === 0 ? (
        <p className="text-gray-600">这个提交没有文件变更。</p>
      ) : (
        <>
          <button
            type="button"
            aria-expanded={!folded.has('')}
            className="block w-full text-left"
            onClick={() => toggle('')}
          >
            {rootName}
          </button>
          {!folded.has('') && rows(commitFileTree(files), 1)}
        </>
      )}
    </div>
  );
}
