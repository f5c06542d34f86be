import { CLI_IDS, cliName, type CliId } from '../../lib/clis';
import type { ReactNode } from 'react';
import { FocusPanel, SelectField, Switch, TextField } from './automationUi';
import type { Branch, WorkflowEditorNode } from './workflowGraph';

// What each CLI is picked for in a node; a new CLI's row makes tsc ask for its line here.
const NODE_ROLES: Record<CliId, string> = { codex: '编写代码', claude: '分析推理', gemini: '视觉相关' };
const NODE_MODES: [string, string][] = [
  ['inherit', '继承配置'],
  ...CLI_IDS.map((id): [string, string] => [id, `${cliName(id)} (${NODE_ROLES[id]})`]),
];
const NODE_PROFILES: [string, string][] = [
  ['inherit', '继承配置'],
  ['standard', '标准权限 (Standard)'],
  ['full-access', '最高权限 (Full Access)'],
  ['read-only', '仅可读 (Read Only)'],
];

/** The opened node's properties: its goal, outcome, modes and where success and fail go. */
export function NodeDrawer({
  drawer,
  nodes,
  entry,
  label,
  onChange,
  onRoute,
  onEntry,
  onDelete,
  onClose,
}: {
  drawer: WorkflowEditorNode;
  nodes: WorkflowEditorNode[];
  entry: boolean;
  label(id: string): string;
  onChange(patch: Partial<WorkflowEditorNode>): void;
  onRoute(branch: Branch, to: string): void;
  onEntry(): void;
  onDelete(): void;
  onClose(): void;
}) {
  return (
    <>
      <div className="mb-2 flex gap-1">
        <button type="button" className="rounded border px-2 text-xs" onClick={onEntry}>
          设为入口节点
        </button>
        <button
          type="button"
          className="rounded border px-2 text-xs"
          disabled={nodes.length <= 1}
          onClick={onDelete}
        >
          删除当前节点
        </button>
        <button type="button" className="rounded border px-2 text-xs" onClick={onClose}>
          关闭节点抽屉
        </button>
      </div>
      <p className="mb-2">
        当前节点 {drawer.label}
        {entry && <span className="ml-1 rounded bg-sky-100 px-1 text-xs">入口节点</span>}
      </p>
      <TextField label="节点标题" value={drawer.label} onChange={(v) => onChange({ label: v })} />
      <TextField
        label="任务目标"
        rows={3}
        placeholder="描述这个节点需要完成的目标。"
        value={drawer.goal}
        onChange={(v) => onChange({ goal: v })}
      />
      <TextField
        label="预期交付结果"
        rows={3}
        placeholder="明确写出通过验收时应该交付什么结果。"
        value={drawer.expectedOutcome}
        onChange={(v) => onChange({ expectedOutcome: v })}
      />
      <SelectField
        label="执行模式"
        value={drawer.executionMode}
        options={NODE_MODES}
        onChange={(v) => onChange({ executionMode: v })}
      />
      <SelectField
        label="权限策略"
        value={drawer.permissionProfile}
        options={NODE_PROFILES}
        onChange={(v) => onChange({ permissionProfile: v })}
      />
      <Switch
        label="同 CLI 复用原生 Session"
        checked={drawer.reuseSession}
        onChange={(on) => onChange({ reuseSession: on })}
      />
      <fieldset className="mt-2 rounded border p-2">
        <legend>执行结果路由</legend>
        {(['success', 'fail'] as const).map((branch) => {
          const value = branch === 'success' ? drawer.successNodeId : drawer.failNodeId;
          return (
            <SelectField
              key={branch}
              label={branch === 'success' ? '成功后去往' : '失败后去往'}
              value={value}
              options={[
                ['', '结束'] as const,
                ...nodes.filter((n) => n.id !== drawer.id).map((n) => [n.id, n.label || n.id] as const),
              ]}
              onChange={(v) => onRoute(branch, v)}
            />
          );
        })}
        <p className="text-xs">
          success 当前去往：
          {drawer.successNodeId ? label(drawer.successNodeId) : '(结束工作流)'}
        </p>
        <p className="text-xs">
          fail 当前去往：{drawer.failNodeId ? label(drawer.failNodeId) : '(结束工作流)'}
        </p>
      </fieldset>
    </>
  );
}

/** The drawer over the canvas that holds the opened node's properties; a click beside it or
 * Escape closes it. */
export function NodeDrawerPanel({ onClose, children }: { onClose(): void; children: ReactNode }) {
  return (
    <>
      <button
        type="button"
        aria-label="关闭节点属性抽屉"
        className="absolute inset-0 z-20 bg-black/10"
        onClick={onClose}
      />
      <FocusPanel
        role="complementary"
        label="节点属性"
        focus="input"
        className="absolute bottom-0 right-0 top-0 z-30 w-[360px] overflow-auto border-l bg-white p-3 text-sm"
        onEscape={onClose}
      >
        <h2 className="mb-2 font-semibold">节点属性</h2>
        {children}
      </FocusPanel>
    </>
  );
}
