import { useEffect, useMemo, useState } from 'react';
import { useLatest } from '../../lib/requests/latest';
import type { CustomAgentConfig, CustomPromptTemplate, SelectedCli } from '../../lib/bridge/types';
import { mergeCustomModels } from '../../lib/chat/customModels';
import { visibleTemplates } from '../../lib/chat/promptTemplates';
import type { TerminalTabRecord } from '../../lib/store/records';
import { pageStore, usePageStore } from '../../lib/store/store';
import {
  fileQuery,
  menuModel,
  menuVisible,
  openMenu,
  refreshDismissed,
  wantsSkills,
  type Capabilities,
  type Dismissed,
  type FileResult,
  type MenuInput,
  type Skill,
  type Trigger,
} from './promptMenus';
import { useCustomModels } from './useCustomModels';

const NO_SKILLS: Skill[] = [];

export interface PromptMenuSource {
  tab: TerminalTabRecord | undefined;
  workspaceKey: string | undefined;
  draft: string;
  caret: number | null;
  selectedCli: SelectedCli;
  effectiveCli: string;
  reviewOpen: boolean;
  templates: CustomPromptTemplate[] | undefined;
  agents: CustomAgentConfig[];
}

/**
 * The menu the draft opens (the palette, "@" files, "$" skills, "#" agents, "!" templates), the
 * row chosen in it, and the CLI's capabilities, skills and the file search it shows, each loaded
 * when the draft first asks for it.
 */
export function usePromptMenu(source: PromptMenuSource) {
  const { tab, workspaceKey, draft, caret, selectedCli, effectiveCli, reviewOpen, templates, agents } =
    source;
  const [selectedRow, setSelectedRow] = useState({ key: '', index: 0 });
  const [dismissed, setDismissed] = useState<Dismissed>({});
  const [files, setFiles] = useState<{ query: string; results: FileResult[] } | null>(null);
  const fileRequest = useLatest();
  const tabId = tab?.id;
  // The chosen agent belongs to its tab; the other dismissed menus stay dismissed.
  const [seenTab, setSeenTab] = useState(tabId);
  if (seenTab !== tabId) {
    setSeenTab(tabId);
    setDismissed(({ '#': _agent, ...rest }) => rest);
  }
  const activeDismissed = refreshDismissed(dismissed, draft, caret);
  if (activeDismissed !== dismissed) setDismissed(activeDismissed);

  const customModels = useCustomModels(effectiveCli);
  const capabilityRecord = usePageStore((s) => s.acpCapabilitiesByCli[effectiveCli]);
  const capabilityStatus = usePageStore((s) => s.acpCapabilityStatusByCli[effectiveCli] ?? 'idle');
  const capabilities = useMemo<Capabilities | null>(() => {
    const model = mergeCustomModels(capabilityRecord?.model, customModels);
    if (!capabilityRecord && !model) return null;
    return { ...capabilityRecord, model };
  }, [capabilityRecord, customModels]);
  const skillKey = `${effectiveCli}:${workspaceKey ?? ''}`;
  const skills = usePageStore((s) => s.cliSkillsByContext[skillKey]) ?? NO_SKILLS;
  const skillStatus = usePageStore((s) => s.cliSkillStatusByContext[skillKey] ?? 'idle');
  const shownTemplates = useMemo(
    () => visibleTemplates(templates ?? [], workspaceKey),
    [templates, workspaceKey],
  );

  const menuInput: MenuInput | null = tab
    ? {
        draft,
        caret,
        selectedCli,
        effectiveCli,
        reviewOpen,
        tab,
        templates: shownTemplates,
        agents,
        capabilities,
        capabilityStatus,
        skills,
        skillStatus,
        files,
        dismissed: activeDismissed,
      }
    : null;
  const menu = menuInput ? openMenu(menuInput) : null;
  const model = menu && menuInput ? menuModel(menu, menuInput) : null;
  const rowKey = menu ? `${menu.menu}|${'view' in menu ? menu.view : ''}|${draft}|${files?.query ?? ''}` : '';
  if (selectedRow.key !== rowKey) setSelectedRow({ key: rowKey, index: 0 });
  const entryCount = model?.entries.length ?? 0;
  const selected = Math.min(selectedRow.key === rowKey ? selectedRow.index : 0, Math.max(0, entryCount - 1));

  const skillsWanted = Boolean(tab) && wantsSkills({ draft, caret, selectedCli });
  useEffect(() => {
    if (skillsWanted && workspaceKey)
      void pageStore.store.getState().loadCliSkills(effectiveCli, workspaceKey);
  }, [skillsWanted, effectiveCli, workspaceKey]);

  const searchQuery = tab ? fileQuery(draft, caret) : null;
  useEffect(() => {
    const request = fileRequest.take();
    // A stale answer never shows: the menu only takes results for the query it shows.
    if (searchQuery === null || !workspaceKey) return;
    void pageStore.store
      .getState()
      .searchWorkspaceFiles(workspaceKey, searchQuery)
      .then((results) => {
        if (fileRequest.holds(request)) setFiles({ query: searchQuery, results: results ?? [] });
      });
  }, [searchQuery, workspaceKey, fileRequest]);

  useEffect(() => {
    if (tabId) void pageStore.store.getState().loadAcpCapabilities(effectiveCli);
  }, [tabId, effectiveCli]);

  return {
    input: menuInput,
    menu,
    model,
    shown: model !== null && menuVisible(model),
    selected,
    entryCount,
    select: (index: number) => setSelectedRow({ key: rowKey, index }),
    dismiss: (trigger: Trigger, mark: string) => setDismissed((d) => ({ ...d, [trigger]: mark })),
    capabilities,
  };
}

export type PromptMenu = ReturnType<typeof usePromptMenu>;
