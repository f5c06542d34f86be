import { useState } from 'react';
import { pageStore, usePageStore } from '../../lib/store/store';
import { PushCommitDetails } from './PushCommitDetails';
import { PushTargetField } from './PushTargetField';
import type { RemoteDialogProps } from './remoteDialogProps';
import { usePushPreview } from './usePushPreview';
import { DialogButtons, Field, INPUT, RemoteField, WorkbenchDialog } from './WorkbenchDialog';
import { commitAge, knownRemotes, pushDefaults, remoteBranchNames, targetForRemote } from './workbenchModel';

/** The push: what it sends, where to, and git's push options and the Gerrit review fields. */
export function PushDialog({ facts, rootName, onClose, onOpenCommitFile }: RemoteDialogProps) {
  const defaults = pushDefaults(facts);
  const remotes = knownRemotes(facts.local, facts.remote, facts.upstream);
  const [remote, setRemote] = useState(defaults.remote);
  const [target, setTarget] = useState(defaults.target);
  const [pushTags, setPushTags] = useState(false);
  const [hooks, setHooks] = useState(true);
  const [lease, setLease] = useState(false);
  const [gerrit, setGerrit] = useState(false);
  const [topic, setTopic] = useState('');
  const [reviewers, setReviewers] = useState('');
  const [cc, setCc] = useState('');
  const [filter, setFilter] = useState('');
  const preview = usePushPreview(remote, target, 120);
  const [selected, setSelected] = useState<string | null>(null);
  const shownSelected = preview.targetFound
    ? preview.commits.find((c) => c.sha === selected)
      ? selected
      : (preview.commits[0]?.sha ?? null)
    : null;
  const running = usePageStore((s) => s.gitWorkbench?.busy.push === true);
  const current = facts.current || 'HEAD';
  const names = remoteBranchNames(facts.remote, remote);
  const shownTarget = target || facts.current || 'main';
  const canPush =
    !!remote.trim() &&
    !!target.trim() &&
    !running &&
    !preview.loading &&
    !preview.error &&
    preview.commits.length > 0;
  const run = () => {
    onClose();
    void pageStore.store.getState().pushWorkbench({
      remote: remote.trim(),
      target: target.trim(),
      pushTags,
      noVerify: !hooks,
      forceWithLease: lease,
      pushToGerrit: gerrit,
      topic: topic.trim() || null,
      reviewers: reviewers.trim() || null,
      cc: cc.trim() || null,
    });
  };
  return (
    <WorkbenchDialog title="推送变更" busy={running} onClose={onClose} wide>
      <p className="text-xs" data-push-summary="">
        将 {current} 推送到 {remote || 'origin'}:{shownTarget}
        {!preview.targetFound && ' (新分支)'}
      </p>
      <Field label="当前分支">
        <input className={INPUT} readOnly value={current} />
      </Field>
      <div className="grid grid-cols-2 gap-2">
        <div className="rounded border border-gray-200 p-2 text-xs" aria-label="待推送提交" role="group">
          <h3 className="font-semibold">
            待推送提交 {preview.targetFound ? preview.commits.length : '新分支'}
          </h3>
          {preview.loading ? (
            <p className="text-gray-600">正在加载推送预览提交…</p>
          ) : preview.error ? (
            <p className="text-red-700">{preview.error}</p>
          ) : !preview.targetFound ? (
            <>
              <p>目标远端分支不存在，将创建一个新的远端分支。</p>
              <p>{`将推送到 ${remote || 'origin'}/${target || 'main'}。`}</p>
            </>
          ) : preview.commits.length === 0 ? (
            <p className="text-gray-600">当前分支没有可推送的领先提交。</p>
          ) : (
            preview.commits.map((c) => (
              <button
                key={c.sha}
                type="button"
                aria-current={shownSelected === c.sha ? 'true' : undefined}
                data-push-commit={c.shortSha}
                className={`block w-full text-left ${shownSelected === c.sha ? 'bg-blue-50' : ''}`}
                onClick={() => setSelected(c.sha)}
              >
                {c.summary || '(no message)'} · {c.shortSha} · {c.author || 'unknown'} ·{' '}
                {commitAge(c.timestamp)}
              </button>
            ))
          )}
          {preview.hasMore && (
            <p className="text-gray-600">{`仅展示最近 ${preview.commits.length} 条提交。`}</p>
          )}
        </div>
        <div className="rounded border border-gray-200 p-2 text-xs">
          <h3 className="font-semibold">提交详情</h3>
          {!preview.targetFound ? (
            <p className="text-gray-600">新分支预览不显示已有远端对比详情。</p>
          ) : shownSelected ? (
            <PushCommitDetails sha={shownSelected} rootName={rootName} onOpenFile={onOpenCommitFile} />
          ) : (
            <p className="text-gray-600">选择左侧提交可查看详情。</p>
          )}
        </div>
      </div>
      <div className="grid grid-cols-2 gap-2">
        <RemoteField
          remotes={remotes}
          value={remote}
          disabled={running}
          onChange={(next) => {
            setRemote(next);
            setTarget(targetForRemote(facts, next, target));
            setFilter('');
          }}
        />
        <PushTargetField
          names={names}
          current={facts.current}
          target={target}
          onTarget={setTarget}
          filter={filter}
          onFilter={setFilter}
          running={running}
        />
      </div>
      <label className="flex items-center gap-2 text-xs">
        <input
          type="checkbox"
          disabled={running}
          checked={gerrit}
          onChange={(e) => setGerrit(e.target.checked)}
        />
        Push to Gerrit
      </label>
      {gerrit && (
        <>
          <p className="text-xs">
            将使用 <code>refs/for/{target}</code> 推送，并附带 topic/reviewers/cc 参数。
          </p>
          <div className="grid grid-cols-3 gap-2">
            <Field label="Topic">
              <input
                className={INPUT}
                disabled={running}
                value={topic}
                onChange={(e) => setTopic(e.target.value)}
              />
            </Field>
            <Field label="Reviewers">
              <input
                className={INPUT}
                disabled={running}
                placeholder="alice@example.com,bob@example.com"
                value={reviewers}
                onChange={(e) => setReviewers(e.target.value)}
              />
            </Field>
            <Field label="CC">
              <input
                className={INPUT}
                disabled={running}
                placeholder="carol@example.com"
                value={cc}
                onChange={(e) => setCc(e.target.value)}
              />
            </Field>
          </div>
        </>
      )}
      <div className="flex gap-3 text-xs">
        {(
          [
            ['推送 Tags', pushTags, setPushTags],
            ['运行 Hooks', hooks, setHooks],
            ['Force With Lease', lease, setLease],
          ] as const
        ).map(([label, on, set]) => (
          <label key={label} className="flex items-center gap-1">
            <input type="checkbox" disabled={running} checked={on} onChange={(e) => set(e.target.checked)} />
            {label}
          </label>
        ))}
      </div>
      <DialogButtons
        busy={running}
        confirm="推送"
        running="执行中…"
        disabled={!canPush}
        disabledTitle={preview.commits.length === 0 ? '当前没有可推送的领先提交。' : undefined}
        onCancel={onClose}
        onStop={() => void pageStore.store.getState().cancelWorkbenchRemote()}
        onConfirm={run}
      />
    </WorkbenchDialog>
  );
}
