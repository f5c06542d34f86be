import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { pageStore, usePageStore } from '../../lib/store/store';
import type { TerminalTabRecord, WorkspaceRecord } from '../../lib/store/records';
import type { CustomAgentConfig } from '../../lib/bridge/types';
import type { CapabilityGroup } from '../../lib/chat/customModels';
import { AgentIcon } from './agentIcons';
import {
  FooterMenu,
  RefreshButton,
  FooterButton,
  choiceItems,
  type FooterMenuGroup,
  type FooterMenuItem,
} from './FooterMenu';
import { sessionConfigItems } from './sessionConfigItems';
import { cliLabel } from './promptBarLogic';
import type { Capabilities, LoadStatus } from './promptMenus';
import {
  AUTO_TITLE,
  EFFORT_LEVELS,
  currentPermissionMode,
  effortLabel,
  insertTrigger,
  isBusy,
  isLocked,
  lockedTitle,
  modelLabel,
  offersEffort,
  optionDescription,
  permissionLabel,
  quickInserts,
  remoteFallback,
  routeTargets,
  selectedAgentOf,
  type SshConnectionInfo,
} from './sessionControls';

type Dropdown = 'config' | 'insert' | 'route' | 'rule' | 'model' | 'effort';

const NO_AGENTS: CustomAgentConfig[] = [];
const NO_CONNECTIONS: SshConnectionInfo[] = [];

export interface SessionControlsProps {
  tab: TerminalTabRecord;
  workspace: WorkspaceRecord;
  effectiveCli: string;
  capabilities: Capabilities | null;
  /** Puts text into the draft with the caret at its end and focuses the text box. */
  insertDraft: (text: string) => void;
  focusBox: () => void;
  openReview: () => void;
}

/** The six controls on the left of the prompt bar's footer. */
export function SessionControls({
  tab,
  workspace,
  effectiveCli,
  capabilities,
  insertDraft,
  focusBox,
  openReview,
}: SessionControlsProps) {
  const navigate = useNavigate();
  const agents = usePageStore((s) => s.settings?.customAgents) ?? NO_AGENTS;
  const connections = usePageStore((s) => s.settings?.sshConnections) ?? NO_CONNECTIONS;
  const cards = usePageStore((s) => s.appState?.agents);
  const busyAction = usePageStore((s) => s.busyAction);
  // A CLI not asked yet has no entry.
  const status = usePageStore((s): LoadStatus => s.acpCapabilityStatusByCli[effectiveCli] ?? 'idle');
  const [open, setOpen] = useState<Dropdown | null>(null);
  const footer = useRef<HTMLDivElement>(null);
  const actions = pageStore.store.getState();

  const selected = tab.selectedCli;
  const auto = selected === 'auto';
  const lock = {
    streaming: tab.status === 'streaming',
    preparing: tab.handoff?.status === 'preparing',
    busyAction,
  };
  const locked = isLocked(lock);
  const busy = isBusy(lock);
  const lockTitle = lockedTitle(lock);
  const targets = routeTargets(workspace, connections, cards ?? []);

  const fallback = remoteFallback(workspace, selected, targets);
  useEffect(() => {
    if (fallback)
      void actions.setTabSelectedCli(tab.id, fallback).catch((e) => actions.tellFailure('CLI 没能切换', e));
  }, [fallback, tab.id, actions]);

  useEffect(() => {
    if (!open) return;
    const press = (e: MouseEvent) => {
      if (!footer.current?.contains(e.target as Node)) setOpen(null);
    };
    document.addEventListener('mousedown', press);
    return () => document.removeEventListener('mousedown', press);
  }, [open]);

  const close = (refocus = true) => {
    setOpen(null);
    if (refocus) focusBox();
  };
  const pick = (fn: () => void) => () => {
    fn();
    close();
  };
  const toggle = (which: Dropdown) => {
    if (open === which) {
      setOpen(null);
      return;
    }
    if ((which === 'rule' || which === 'model') && !auto) void actions.loadAcpCapabilities(effectiveCli);
    setOpen(which);
  };
  const run = (kind: string, value: string) =>
    void actions.executeAcpCommand({ kind, args: [value], rawInput: `/${kind} ${value}` }, tab.id);

  const menuProps = (label: string, groups: FooterMenuGroup[], notice?: React.ReactNode) =>
    ({ label, groups, notice, onClose: close }) as const;
  const chooseAgent = (a: CustomAgentConfig) => actions.setTabSelectedAgent(tab.id, selectedAgentOf(a));
  const createAgent = () => navigate('/settings/agents');

  const configItems = sessionConfigItems({
    tab,
    agents,
    effectiveCli,
    locked,
    busy,
    pick,
    chooseAgent,
    createAgent,
    run,
    openReview: () => {
      setOpen(null);
      openReview();
    },
  });

  const insertItems: FooterMenuItem[] = quickInserts(selected).map((q) => ({
    id: `insert-${q.trigger}`,
    label: `${q.trigger}  ${q.label}`,
    name: q.label,
    onChoose: () => {
      setOpen(null);
      insertDraft(insertTrigger(tab.draftPrompt, q.trigger));
    },
  }));

  const routeItems: FooterMenuItem[] = targets.map((t) => ({
    id: `route-${t.id}`,
    label: t.label,
    description: t.description,
    role: 'menuitemradio',
    checked: selected === t.id,
    disabled: !t.available,
    onChoose: pick(() => {
      void actions.setTabSelectedCli(tab.id, t.id).catch((e) => actions.tellFailure('CLI 没能切换', e));
      if (t.id !== 'auto') void actions.loadAcpCapabilities(t.id);
    }),
  }));

  const loading = status === 'idle' || status === 'loading';
  const permissionGroup = capabilities?.permissions ?? null;
  const permissionOptions = permissionGroup?.options ?? [];
  const mode = currentPermissionMode(selected, tab.permissionOverrides);
  const modelGroup: CapabilityGroup | null = capabilities?.model ?? null;
  const modelOptions = modelGroup?.options ?? [];
  const currentModel = tab.modelOverrides[effectiveCli];
  const currentModelLabel = modelLabel(currentModel, modelOptions);

  const disabledTitle = (base: string) => lockTitle ?? (auto ? AUTO_TITLE : base);
  const configTitle = lockTitle ?? '会话配置';
  const effortOffered = offersEffort(effectiveCli);

  const button = (which: Dropdown, title: string, disabled: boolean, children: React.ReactNode) => (
    <FooterButton title={title} disabled={disabled} open={open === which} onToggle={() => toggle(which)}>
      {children}
      {open === which && dropdown(which)}
    </FooterButton>
  );

  const dropdown = (which: Dropdown) => {
    switch (which) {
      case 'config':
        return <FooterMenu {...menuProps('会话配置', [{ items: configItems }])} />;
      case 'insert':
        return <FooterMenu {...menuProps('快捷动作', [{ items: insertItems }])} />;
      case 'route':
        return <FooterMenu {...menuProps('路由目标', [{ items: routeItems }])} />;
      case 'rule': {
        if (!permissionGroup && loading)
          return <FooterMenu {...menuProps('规则模式', [], '正在加载该 CLI 的规则模式…')} />;
        if (permissionOptions.length === 0)
          return <FooterMenu {...menuProps('规则模式', [], '当前 CLI 没有暴露可选的规则模式。')} />;
        return (
          <FooterMenu
            {...menuProps('规则模式', [
              {
                label: '规则模式',
                items: choiceItems(
                  'rule',
                  permissionOptions.map((o) => ({
                    value: o.value,
                    label: o.label || permissionLabel(o.value),
                    description: optionDescription(o),
                  })),
                  mode,
                  (value) => pick(() => run('permissions', value)),
                ),
              },
            ])}
          />
        );
      }
      case 'model': {
        if (modelOptions.length === 0 && !modelGroup && loading)
          return <FooterMenu {...menuProps('模型选择', [], '正在加载该 CLI 的模型列表…')} />;
        if (modelOptions.length === 0)
          return <FooterMenu {...menuProps('模型选择', [], '当前 CLI 没有返回可选模型列表。')} />;
        const refresh = `Refresh ${cliLabel(effectiveCli)} model options`;
        return (
          <FooterMenu
            {...menuProps('模型选择', [
              {
                label: '模型选择',
                action: (
                  <RefreshButton
                    label={refresh}
                    spinning={status === 'loading'}
                    onRefresh={() => void actions.loadAcpCapabilities(effectiveCli, true)}
                  />
                ),
                items: choiceItems(
                  'model',
                  modelOptions.map((o) => ({
                    value: o.value,
                    label: o.label || o.value,
                    description: optionDescription(o),
                  })),
                  currentModel,
                  (value) => pick(() => run('model', value)),
                ),
              },
            ])}
          />
        );
      }
      case 'effort':
        return (
          <FooterMenu
            {...menuProps('思考深度', [
              {
                items: choiceItems('effort', EFFORT_LEVELS, tab.effortLevel, (value) =>
                  pick(() => run('effort', value)),
                ),
              },
            ])}
          />
        );
    }
  };

  const current = targets.find((t) => t.id === selected);
  return (
    <div ref={footer} className="flex flex-wrap items-center gap-1 text-xs" data-session-controls>
      {button('config', configTitle, locked, <span aria-hidden="true">⚙</span>)}
      {button(
        'insert',
        tab.status === 'streaming' || busy ? '当前不可执行快捷动作' : '快捷动作',
        tab.status === 'streaming' || busy,
        <span aria-hidden="true">⚡</span>,
      )}
      {button(
        'route',
        lockTitle ?? `切换路由目标：${current?.label ?? selected}`,
        locked,
        selected === 'auto' ? (
          <span aria-hidden="true">A</span>
        ) : (
          <span style={{ opacity: current?.available ? 1 : 0.45 }}>
            <AgentIcon icon={null} seed={selected} size={14} active={tab.status === 'streaming'} />
          </span>
        ),
      )}
      {button('rule', disabledTitle('规则模式'), locked || auto, permissionLabel(mode, permissionOptions))}
      {button('model', disabledTitle(`当前模型：${currentModelLabel}`), locked || auto, currentModelLabel)}
      {button(
        'effort',
        lockTitle ??
          (auto
            ? AUTO_TITLE
            : effortOffered
              ? '思考深度'
              : `${cliLabel(effectiveCli)} 当前不支持思考深度选择`),
        locked || auto || !effortOffered,
        effortLabel(tab.effortLevel),
      )}
    </div>
  );
}
