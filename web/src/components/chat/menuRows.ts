// The menus' models (sections of rows, and what each row does) and what the pickers share.

import type { CustomAgentConfig, CustomPromptTemplate, SelectedCli } from '../../lib/bridge/types';
import { DEFAULT_PERMISSION_MODE, SLASH_COMMANDS, type SlashCommand } from '../../lib/chat/slashCommands';
import { cliHas } from '../../lib/clis';
import type { FileResult, Skill, TabSettings } from './menuOpening';

export interface MenuItem {
  id: string;
  title: string;
  subtitle?: string;
  meta?: string;
  badge?: string;
  chips?: string[];
  disabled?: boolean;
}

export interface MenuSection {
  id: string;
  title?: string;
  items: MenuItem[];
}

export type OptionKind = 'model' | 'permissions' | 'effort' | 'fast';

export type MenuEntry =
  | { id: string; kind: 'command'; command: SlashCommand }
  | { id: string; kind: 'shortcut' }
  | { id: string; kind: 'skill'; skill: Skill }
  | { id: string; kind: 'prompt'; template: CustomPromptTemplate }
  | { id: string; kind: 'mention'; file: FileResult }
  | { id: string; kind: 'agent'; agent: CustomAgentConfig | null }
  | { id: string; kind: 'option'; option: OptionKind; value: string };

export interface MenuModel {
  title?: string;
  titleAction?: { label: string; loading: boolean };
  description?: string;
  footer?: string;
  back: boolean;
  sections: MenuSection[];
  entries: MenuEntry[];
}

export const PALETTE_FOOTER_BACK = 'Esc returns to the command palette.';
export const SKILLS_SHORTCUT = '/skills';

/** Commands the selected CLI offers in the palette; Auto offers all but the Codex goal. */
export function offeredCommands(selectedCli: SelectedCli): SlashCommand[] {
  if (selectedCli === 'auto') return SLASH_COMMANDS.filter((c) => c.kind !== 'goal');
  return SLASH_COMMANDS.filter((c) => c.supportedClis.includes(selectedCli));
}

/** The current value a command shows, or undefined for commands without one. */
export function currentValue(kind: string, selectedCli: SelectedCli, tab: TabSettings): string | undefined {
  const auto = selectedCli === 'auto';
  switch (kind) {
    case 'plan':
      return tab.planMode ? 'ON' : 'OFF';
    case 'model':
      return auto ? 'auto' : (tab.modelOverrides[selectedCli] ?? 'default');
    case 'permissions':
      return auto ? 'auto' : (tab.permissionOverrides[selectedCli] ?? DEFAULT_PERMISSION_MODE[selectedCli]);
    case 'effort':
      return tab.effortLevel ?? 'default';
    case 'fast':
      if (cliHas(selectedCli, 'picksSpeed')) return tab.fastMode ? 'FAST' : 'STD';
      return tab.fastMode ? 'ON' : 'OFF';
    default:
      return undefined;
  }
}

export function grouped<T>(rows: T[], groupKey: (r: T) => string): [string, T[]][] {
  const groups = new Map<string, T[]>();
  for (const r of rows) {
    const key = groupKey(r);
    const list = groups.get(key);
    if (list) list.push(r);
    else groups.set(key, [r]);
  }
  return [...groups.entries()];
}

export const byName = (a: CustomPromptTemplate, b: CustomPromptTemplate) => a.name.localeCompare(b.name);
export const scopeMeta = (t: CustomPromptTemplate) => (t.scope === 'workspace' ? 'workspace' : 'global');
