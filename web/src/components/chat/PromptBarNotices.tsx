import type { CustomAgentConfig } from '../../lib/bridge/types';
import { resolveSelectedAgent, type TerminalTabRecord } from '../../lib/store/records';
import { pageStore } from '../../lib/store/store';
import { AgentIcon } from './agentIcons';

export interface PromptBarNoticesProps {
  tab: TerminalTabRecord;
  customAgents: CustomAgentConfig[];
  focusBox(): void;
}

/** Above the prompt: the agent the tab speaks as, and the hand-over to another CLI while it is made. */
export function PromptBarNotices({ tab, customAgents, focusBox }: PromptBarNoticesProps) {
  const actions = pageStore.store.getState();
  const selectedAgent = resolveSelectedAgent(tab.selectedAgent, customAgents);
  const fromCli = tab.handoff?.fromCli ?? '';
  return (
    <>
      {selectedAgent && (
        <div className="mb-1 flex items-center gap-1 text-xs" data-selected-agent={selectedAgent.id}>
          <AgentIcon
            icon={selectedAgent.icon}
            seed={selectedAgent.id}
            size={16}
            active={tab.status === 'streaming'}
          />
          <span title={selectedAgent.prompt ?? undefined}>{selectedAgent.name}</span>
          <button
            type="button"
            aria-label="清除智能体"
            title="清除智能体"
            onClick={() => {
              actions.setTabSelectedAgent(tab.id, null);
              focusBox();
            }}
          >
            ×
          </button>
        </div>
      )}
      {tab.handoff?.status === 'preparing' && (
        <p className="flex items-center gap-2 text-xs" data-handoff-status="preparing">
          <span>
            <span aria-hidden="true">⟳ </span>
            {`正在使用 ${fromCli ? fromCli[0].toUpperCase() + fromCli.slice(1) : ''} 整理交接上下文`}
          </span>
          <button type="button" onClick={() => void actions.cancelCliHandoff(tab.id)}>
            取消
          </button>
        </p>
      )}
      {tab.handoff?.status === 'failed' && (
        <div role="alert" className="flex items-center gap-2 text-xs" data-handoff-status="failed">
          <span>{tab.handoff?.error || '交接上下文准备失败'}</span>
          <button type="button" onClick={() => actions.clearCliHandoff(tab.id)}>
            跳过交接
          </button>
        </div>
      )}
    </>
  );
}
