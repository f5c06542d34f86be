// The command palette's list of commands and its help view.

import { GROUP_TITLES, groupOf } from '../../lib/chat/slashCommands';
import { argumentHint } from '../../lib/chat/promptTemplates';
import { cliLabel } from './promptBarLogic';
import type { MenuInput } from './menuOpening';
import {
  PALETTE_FOOTER_BACK,
  SKILLS_SHORTCUT,
  byName,
  currentValue,
  grouped,
  offeredCommands,
  scopeMeta,
  type MenuEntry,
  type MenuModel,
  type MenuSection,
} from './menuRows';

export function commandList(input: MenuInput, filter: string): MenuModel {
  const { selectedCli, tab } = input;
  const sections: MenuSection[] = [];
  const entries: MenuEntry[] = [];
  const commands = offeredCommands(selectedCli).filter(
    (c) => c.slash.slice(1).startsWith(filter) || c.label.toLowerCase().includes(filter),
  );
  for (const [group, rows] of grouped(commands, (c) => groupOf(c.kind))) {
    const items = rows.map((c) => {
      entries.push({ id: c.kind, kind: 'command', command: c });
      return {
        id: c.kind,
        title: c.slash,
        subtitle: c.description,
        meta: currentValue(c.kind, selectedCli, tab),
        badge: c.argsHint || c.kind === 'fast' ? 'pick' : undefined,
      };
    });
    sections.push({ id: group, title: GROUP_TITLES[group as keyof typeof GROUP_TITLES], items });
  }
  const trimmed = filter.trim();
  if (selectedCli !== 'auto' && ('skills'.startsWith(trimmed) || 'skill'.startsWith(trimmed))) {
    entries.push({ id: SKILLS_SHORTCUT, kind: 'shortcut' });
    sections.push({
      id: 'skills',
      title: 'Skills',
      items: [
        {
          id: SKILLS_SHORTCUT,
          title: SKILLS_SHORTCUT,
          subtitle: 'Browse installed skills for the active CLI and insert one into the prompt.',
          badge: 'picker',
        },
      ],
    });
  }
  const templates = input.templates
    .filter(
      (t) =>
        `prompts:${t.name}`.startsWith(trimmed) ||
        t.name.toLowerCase().includes(trimmed) ||
        (t.description ?? '').toLowerCase().includes(trimmed),
    )
    .sort(byName);
  if (templates.length > 0) {
    sections.push({
      id: 'prompts',
      title: 'Prompt Templates',
      items: templates.map((t) => {
        const id = `prompt:${t.id}`;
        entries.push({ id, kind: 'prompt', template: t });
        const hint = argumentHint(t);
        return {
          id,
          title: `/prompts:${t.name}${hint ? ` ${hint}` : ''}`,
          subtitle: t.description?.trim() || 'Inject this prompt template into the composer.',
          meta: scopeMeta(t),
          badge: 'prompt',
        };
      }),
    });
  }
  if (entries.length === 0)
    sections.push({
      id: 'empty',
      items: [
        {
          id: 'empty',
          title: 'No matching commands',
          subtitle: 'Try another slash command or press Esc to return to the composer.',
        },
      ],
    });
  return {
    title: `${cliLabel(selectedCli)} Commands`,
    description:
      'Pick a command directly from the palette. Parameterized commands continue in-place with a second selection step.',
    footer:
      'Arrow keys move, Enter applies, Esc clears, Shift+Tab toggles plan mode when the palette is closed.',
    back: false,
    sections,
    entries,
  };
}

export function helpView(input: MenuInput): MenuModel {
  const { selectedCli, tab } = input;
  const sections: MenuSection[] = grouped(offeredCommands(selectedCli), (c) => groupOf(c.kind)).map(
    ([group, rows]) => ({
      id: group,
      title: GROUP_TITLES[group as keyof typeof GROUP_TITLES],
      items: rows.map((c) => {
        const current = currentValue(c.kind, selectedCli, tab);
        return {
          id: c.kind,
          title: c.argsHint ? `${c.slash} ${c.argsHint}` : c.slash,
          subtitle: current === undefined ? c.description : `${c.description}\nCurrent: ${current}`,
          meta: c.label,
        };
      }),
    }),
  );
  if (selectedCli !== 'auto')
    sections.push({
      id: 'prompt-tools',
      title: 'Prompt Tools',
      items: [
        {
          id: SKILLS_SHORTCUT,
          title: SKILLS_SHORTCUT,
          subtitle: 'Open the skill picker for the active CLI and insert one into the prompt.',
          meta: 'Prompt Skills',
        },
      ],
    });
  return {
    title: `${cliLabel(selectedCli)} Help`,
    description:
      'Reference view for the active CLI. This panel explains each command without executing anything.',
    footer: PALETTE_FOOTER_BACK,
    back: true,
    sections,
    entries: [],
  };
}
