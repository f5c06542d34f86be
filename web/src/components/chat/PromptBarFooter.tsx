import { tokenCount, usageLabel, usageNote, ringText, type UsageSummary } from './promptBarLogic';

export interface PromptBarFooterProps {
  streaming: boolean;
  attachmentCount: number;
  onPickAttachments(): void;
  usage: UsageSummary;
  effectiveCli: string;
  statusPanelExpanded?: boolean;
  onToggleStatusPanel?: () => void;
}

/** Under the prompt: the attachment picker, the context and usage ring, and the status panel toggle. */
export function PromptBarFooter(props: PromptBarFooterProps) {
  const { streaming, attachmentCount, usage, effectiveCli, onToggleStatusPanel } = props;
  const fill = usage.percent === null ? 0 : Math.round(usage.percent);
  return (
    <div className="mt-1 flex items-center gap-2 text-xs">
      <button
        type="button"
        title={streaming ? '响应进行中，暂时无法添加附件' : '添加附件'}
        disabled={streaming}
        onClick={props.onPickAttachments}
      >
        {attachmentCount > 0 ? `附件 ${attachmentCount}` : '附件'}
      </button>
      <span
        className="group relative"
        tabIndex={0}
        role="img"
        aria-label={usageLabel(usage, effectiveCli)}
        data-usage-ring={fill}
      >
        <span aria-hidden="true">{ringText(usage)}</span>
        <span
          role="tooltip"
          className="absolute bottom-full left-0 hidden w-72 bg-white p-2 shadow group-hover:block group-focus:block"
        >
          <strong>上下文与用量</strong>
          <span className="block">Session usage {tokenCount(usage.sessionUsage)}</span>
          <span className="block">Context window {tokenCount(usage.contextWindow ?? 0)}</span>
          <span className="block">Tab usage {tokenCount(usage.tabUsage)}</span>
          <span className="block">消息数量 {usage.messageCount}</span>
          <span className="block">{usageNote(usage, effectiveCli)}</span>
        </span>
      </span>
      {onToggleStatusPanel && (
        <button
          type="button"
          aria-label="状态面板"
          title={props.statusPanelExpanded ? '收起状态面板' : '展开状态面板'}
          onClick={onToggleStatusPanel}
        >
          ☰
        </button>
      )}
    </div>
  );
}
