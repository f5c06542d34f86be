import type { TerminalTabRecord } from '../../lib/store/records';
import type { CustomAgentConfig } from '../../lib/bridge/types';
import { pageStore } from '../../lib/store/store';
import type { FooterMenuItem } from './FooterMenu';
import { cliLabel } from './promptBarLogic';
import { CLI_IDS, cliHas } from '../../lib/clis';

export interface SessionConfigContext {
  tab: TerminalTabRecord;
  agents: CustomAgentConfig[];
  effectiveCli: string;
  locked: boolean;
  busy: boolean;
  /** Wraps a choice so that it also closes the menu. */
  pick: (fn: () => void) => () => void;
  chooseAgent: (agent: CustomAgentConfig) => void;
  createAgent: () => void;
  run: (kind: string, value: string) => void;
  openReview: () => void;
}

/** The rows of the session configuration menu (⚙) of the prompt bar's footer. */
export function sessionConfigItems({
  tab,
  agents,
  effectiveCli,
  locked,
  busy,
  pick,
  chooseAgent,
  createAgent,
  run,
  openReview,
}: SessionConfigContext): FooterMenuItem[] {
  const actions = pageStore.store.getState();
  const selected = tab.selectedCli;
  return [
    {
      id: 'agent',
      label: `Agent${tab.selectedAgent ? ` · ${tab.selectedAgent.name}` : ''}`,
      submenu: {
        label: 'Agent',
        items: [
          ...(agents.length === 0
            ? [{ id: 'none', label: '还没有可选智能体。', disabled: true }]
            : agents.map((a) => ({
                id: `agent-${a.id}`,
                label: a.name,
                role: 'menuitemradio' as const,
                checked: tab.selectedAgent?.id === a.id,
                onChoose: pick(() => chooseAgent(a)),
              }))),
          { id: 'create', label: '创建智能体', onChoose: pick(createAgent) },
        ],
      },
    },
    {
      id: 'session',
      label: 'New Session',
      disabled: locked || busy,
      submenu: {
        label: 'New Session',
        items: [
          {
            id: 'fresh',
            label: 'Fresh Session for This Tab',
            description: 'Clear this tab history and reset all underlying CLI sessions.',
            disabled: locked || busy,
            onChoose: pick(() => actions.resetTerminalTabSession(tab.id)),
          },
          ...CLI_IDS.map((cli) => ({
            id: `reset-${cli}`,
            label: `Reset ${cliLabel(cli)} Session`,
            description: `Start a fresh ${cliLabel(cli)} transport session for this tab.`,
            disabled: locked || busy,
            onChoose: pick(() => actions.resetCliTransportSession(cli, tab.id)),
          })),
        ],
      },
    },
    {
      id: 'approval',
      label: `Tool Approval · ${tab.toolApprovalMode === 'auto' ? 'AUTO' : 'MANUAL'}`,
      disabled: locked || busy,
      submenu: {
        label: 'Tool Approval',
        items: (['manual', 'auto'] as const).map((mode) => ({
          id: `approval-${mode}`,
          label: mode === 'manual' ? 'Manual approval' : 'Auto-approve for This Tab',
          description:
            mode === 'manual'
              ? 'Always ask before running tools in this tab.'
              : 'Automatically approve tool requests in this tab until you turn it off.',
          role: 'menuitemradio' as const,
          checked: tab.toolApprovalMode === mode,
          disabled: locked || busy,
          onChoose: pick(() => {
            if (tab.toolApprovalMode !== mode)
              void actions
                .setTabToolApprovalMode(tab.id, mode)
                .catch((e) => actions.tellFailure('审批模式没能更改', e));
          }),
        })),
      },
    },
    ...(cliHas(effectiveCli, 'reviewsWorkspace')
      ? [
          {
            id: 'review',
            label: 'Review Code',
            description: '让当前 CLI 审查工作区并给出下一步建议。',
            disabled: tab.status === 'streaming' || busy,
            onChoose: openReview,
          },
        ]
      : []),
    {
      id: 'plan',
      label: 'Plan Mode',
      role: 'menuitemcheckbox',
      checked: tab.planMode,
      onChoose: pick(() => {
        if (!locked) actions.togglePlanMode(tab.id);
      }),
    },
    ...(cliHas(selected, 'picksSpeed')
      ? [
          {
            id: 'speed',
            label: `Speed · ${tab.fastMode ? 'FAST' : 'STD'}`,
            submenu: {
              label: 'Speed',
              items: [false, true].map((fast) => ({
                id: fast ? 'fast' : 'standard',
                label: fast ? 'Fast' : 'Standard',
                role: 'menuitemradio' as const,
                checked: tab.fastMode === fast,
                onChoose: pick(() => {
                  if (tab.fastMode === fast || locked || !cliHas(tab.selectedCli, 'picksSpeed')) return;
                  run('fast', fast ? 'on' : 'off');
                }),
              })),
            },
          },
        ]
      : []),
  ];
}
