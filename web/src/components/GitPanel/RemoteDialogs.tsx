import { useState } from 'react';
import { pageStore, usePageStore } from '../../lib/store/store';
import { PushDialog } from './PushDialog';
import type { RemoteDialogProps } from './remoteDialogProps';
import { usePushPreview } from './usePushPreview';
import { DialogButtons, Field, INPUT, RemoteField, WorkbenchDialog } from './WorkbenchDialog';
import {
  PULL_STRATEGIES,
  defaultBranch,
  defaultRemote,
  knownRemotes,
  pullFlag,
  pullPreview,
  remoteBranchNames,
  syncPreview,
} from './workbenchModel';

/** A remote dialog's buttons: while git runs, the cancel stops it (git then answers that it was cancelled). */
function RemoteButtons(props: { busy: boolean; confirm: string; onCancel(): void; onConfirm(): void }) {
  const stop = () => void pageStore.store.getState().cancelWorkbenchRemote();
  return <DialogButtons {...props} running="执行中…" onStop={stop} />;
}

function CommandBlock({ text }: { text: string }) {
  return (
    <pre className="rounded bg-gray-900 p-2 font-mono text-xs text-gray-100" data-command-preview="">
      {text}
    </pre>
  );
}

function Facts({ intent, will, wont }: { intent: string; will: string; wont: string }) {
  return (
    <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-xs">
      <dt className="font-semibold">操作意图</dt>
      <dd>{intent}</dd>
      <dt className="font-semibold">将会发生</dt>
      <dd>{will}</dd>
      <dt className="font-semibold">不会发生</dt>
      <dd>{wont}</dd>
    </dl>
  );
}

export function RemoteDialog(props: RemoteDialogProps) {
  if (props.kind === 'pull') return <PullDialog {...props} />;
  if (props.kind === 'push') return <PushDialog {...props} />;
  if (props.kind === 'sync') return <SyncDialog {...props} />;
  return <FetchDialog {...props} />;
}

function PullDialog({ facts, branchLabel, onClose }: RemoteDialogProps) {
  const remotes = knownRemotes(facts.local, facts.remote, facts.upstream);
  const [remote, setRemote] = useState(defaultRemote(facts));
  const [branch, setBranch] = useState(defaultBranch(facts));
  const [strategy, setStrategy] = useState('none');
  const chosen = PULL_STRATEGIES.find((s) => s.id === strategy) ?? PULL_STRATEGIES[0];
  const names = remoteBranchNames(facts.remote, remote);
  const running = usePageStore((s) => s.gitWorkbench?.busy.pull === true);
  const run = async () => {
    const pulled = await pageStore.store
      .getState()
      .pullWorkbench(
        remote.trim() || defaultRemote(facts),
        branch.trim() || defaultBranch(facts),
        pullFlag(strategy),
      );
    if (pulled) onClose();
  };
  return (
    <WorkbenchDialog title="拉取变更" busy={running} onClose={onClose} wide>
      <p className="text-xs text-gray-600">确认本次 Git 操作的目标和影响后再执行。</p>
      <h3 className="font-semibold">参数设置</h3>
      <div className="grid grid-cols-2 gap-2">
        <RemoteField
          remotes={remotes}
          value={remote}
          disabled={running}
          onChange={(next) => {
            const nextNames = remoteBranchNames(facts.remote, next);
            setRemote(next);
            setBranch(nextNames.includes(branch) ? branch : (nextNames[0] ?? facts.current ?? 'main'));
          }}
        />
        <Field label="目标远端分支">
          <select
            className={INPUT}
            disabled={running}
            value={branch}
            onChange={(e) => setBranch(e.target.value)}
          >
            {(names.includes(branch) ? names : [branch, ...names]).map((n) => (
              <option key={n}>{n}</option>
            ))}
          </select>
        </Field>
      </div>
      <div className="text-xs text-gray-700" aria-hidden="true">
        修改选项
      </div>
      <div role="radiogroup" aria-label="拉取选项" className="flex flex-wrap gap-1">
        {PULL_STRATEGIES.map((s) => (
          <button
            key={s.id}
            type="button"
            role="radio"
            aria-checked={strategy === s.id}
            disabled={running}
            className={`rounded border px-2 py-0.5 text-xs ${strategy === s.id ? 'border-blue-600 bg-blue-50' : 'border-gray-300'}`}
            onClick={() => setStrategy(s.id)}
          >
            {s.label}
          </button>
        ))}
      </div>
      <p className="text-xs">
        {chosen.intent} {chosen.will}
      </p>
      <h3 className="font-semibold">执行前信息</h3>
      <p className="text-xs">
        当前分支：{branchLabel} {chosen.intent}
      </p>
      <h3 className="font-semibold">执行影响</h3>
      <Facts
        intent={chosen.intent}
        will={`${chosen.will} 会按所选远端、目标分支执行 pull。`}
        wont={chosen.wont}
      />
      <h3 className="font-semibold">命令预览</h3>
      <CommandBlock text={pullPreview(remote, branch, strategy)} />
      <RemoteButtons busy={running} confirm="拉取" onCancel={onClose} onConfirm={() => void run()} />
    </WorkbenchDialog>
  );
}

function SyncDialog({ facts, onClose }: RemoteDialogProps) {
  const remote = defaultRemote(facts);
  const branch = defaultBranch(facts);
  const preview = usePushPreview(remote, branch, 5);
  const current = facts.current || 'HEAD';
  const item = facts.local.find((b) => b.name === facts.current);
  const running = usePageStore((s) => s.gitWorkbench?.busy.sync === true);
  const run = () => {
    onClose();
    void pageStore.store.getState().syncWorkbench(remote, branch);
  };
  return (
    <WorkbenchDialog title="同步分支" busy={running} onClose={onClose}>
      <p className="text-xs">{`${current} -> ${remote}:${branch}`}</p>
      <CommandBlock text={syncPreview(remote, branch)} />
      <p className="text-xs">{`将当前分支 ${current} 与 ${remote}:${branch} 同步。`}</p>
      <p className="text-xs">{`领先 ${item?.ahead ?? 0} / 落后 ${item?.behind ?? 0}`}</p>
      {preview.loading && <p className="text-xs text-gray-600">正在加载同步预览…</p>}
      {preview.error && <p className="text-xs text-red-700">{preview.error}</p>}
      {preview.commits.slice(0, 5).map((c) => (
        <p key={c.sha} className="font-mono text-xs">
          {c.shortSha} {c.summary || '(no message)'}
        </p>
      ))}
      {!preview.loading && !preview.error && preview.targetFound && preview.commits.length === 0 && (
        <p className="text-xs text-gray-600">当前没有待同步的领先提交。</p>
      )}
      {!preview.targetFound && <p className="text-xs">远端还没有这个目标分支，首次同步时会创建它。</p>}
      <Facts
        intent="将当前分支与上游远端分支同步。"
        will="会先拉取远端最新提交，再把本地领先提交推送到目标分支。"
        wont="不会切换分支，也不会附带额外的 pull 策略或 push 扩展参数。"
      />
      <h3 className="font-semibold">示例命令</h3>
      <CommandBlock text={syncPreview(remote, branch)} />
      <RemoteButtons busy={running} confirm="同步" onCancel={onClose} onConfirm={run} />
    </WorkbenchDialog>
  );
}

function FetchDialog({ onClose }: RemoteDialogProps) {
  const running = usePageStore((s) => s.gitWorkbench?.busy.fetch === true);
  const run = () => {
    onClose();
    void pageStore.store.getState().fetchWorkbench();
  };
  return (
    <WorkbenchDialog title="获取远端更新" busy={running} onClose={onClose}>
      <p className="text-xs">全部远端 -&gt; 远端 refs</p>
      <CommandBlock text="git fetch --all" />
      <Facts
        intent="从全部远端获取最新 refs 和对象信息。"
        will="会把远端最新分支、标签以及提交元数据同步到本地仓库。"
        wont="不会切换分支、不会自动 pull，也不会修改当前工作区文件。"
      />
      <h3 className="font-semibold">示例命令</h3>
      <CommandBlock text="git fetch --all" />
      <RemoteButtons busy={running} confirm="获取" onCancel={onClose} onConfirm={run} />
    </WorkbenchDialog>
  );
}
