import {
  CONTEXT_STRATEGIES,
  contextStrategyLabel,
  executionModeLabel,
  permissionShortLabel,
} from './automationDisplay';
import { SelectField, Switch, TextField } from './automationUi';
import type { WorkflowGlobals } from './workflowEditorRules';
import { CLI_IDS } from '../../lib/clis';

/** What the whole workflow shares: its name, workspace, schedule, hand-over and defaults. */
export function WorkflowGlobalsPanel({
  globals,
  workspaces,
  setGlobals,
  onWorkspace,
  onCollapse,
}: {
  globals: WorkflowGlobals;
  workspaces: { id: string; name: string }[];
  setGlobals(patch: Partial<WorkflowGlobals>): void;
  onWorkspace(id: string): void;
  onCollapse(): void;
}) {
  return (
    <aside aria-label="全局定义" className="w-72 shrink-0 overflow-auto rounded border bg-white p-3 text-sm">
      <div className="mb-2 flex items-center">
        <h2 className="flex-1 font-semibold">全局定义</h2>
        <button type="button" title="折叠全局定义" aria-label="折叠全局定义" onClick={onCollapse}>
          «
        </button>
      </div>
      <TextField
        label="工作流名称"
        placeholder="例如：回归修复与交付验收"
        value={globals.name}
        onChange={(v) => setGlobals({ name: v })}
      />
      <SelectField
        label="工作区"
        value={globals.workspaceId}
        options={workspaces.map((w) => [w.id, w.name] as const)}
        onChange={onWorkspace}
      />
      <TextField
        label="简短说明"
        rows={2}
        placeholder="说明这个工作流解决什么问题。"
        value={globals.description}
        onChange={(v) => setGlobals({ description: v })}
      />
      <TextField
        label="Cron 表达式"
        mono
        placeholder="0 0/30 * * * *"
        hint="留空表示仅支持手动触发。"
        value={globals.cronExpression}
        onChange={(v) => setGlobals({ cronExpression: v })}
      />
      <SelectField
        label="任务交接方式"
        value={globals.defaultContextStrategy}
        options={CONTEXT_STRATEGIES}
        note={contextStrategyLabel(globals.defaultContextStrategy)}
        onChange={(v) => setGlobals({ defaultContextStrategy: v })}
      />
      <SelectField
        label="统一执行模式"
        value={globals.defaultExecutionMode}
        options={['auto', ...CLI_IDS].map((v) => [v, executionModeLabel(v)] as const)}
        onChange={(v) => setGlobals({ defaultExecutionMode: v })}
      />
      <SelectField
        label="统一权限策略"
        value={globals.defaultPermissionProfile}
        options={['standard', 'full-access', 'read-only'].map((v) => [v, permissionShortLabel(v)] as const)}
        onChange={(v) => setGlobals({ defaultPermissionProfile: v })}
      />
      <Switch label="启用工作流" checked={globals.enabled} onChange={(on) => setGlobals({ enabled: on })} />
      <Switch
        label="完成后发送邮件通知"
        checked={globals.emailNotificationEnabled}
        onChange={(on) => setGlobals({ emailNotificationEnabled: on })}
      />
    </aside>
  );
}
