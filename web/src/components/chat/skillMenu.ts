// The skills a CLI offers, in the palette or after the skill trigger.

import { cliLabel } from './promptBarLogic';
import type { MenuInput } from './menuOpening';
import { grouped, type MenuEntry, type MenuModel, type MenuSection } from './menuRows';

export function skillModel(input: MenuInput, filter: string, inPalette: boolean): MenuModel {
  const cli = cliLabel(input.effectiveCli);
  const wanted = filter.trim().toLowerCase();
  const plain = (title: string, subtitle: string, badge?: string): MenuSection[] => [
    { id: 'state', items: [{ id: 'state', title, subtitle, badge }] },
  ];
  const chosen = `Select one skill to apply to the next ${cli} turn.`;
  if (input.skillStatus === 'loading' && input.skills.length === 0)
    return {
      title: `${cli} Skills`,
      description: `Loading the skills currently available for ${cli} in this workspace.`,
      footer: 'Type to narrow the list. Enter inserts the selected skill into the prompt.',
      back: inPalette,
      sections: plain(
        'Loading skills',
        'Inspecting the active CLI runtime and local skill directories.',
        'runtime',
      ),
      entries: [],
    };
  if (input.skillStatus === 'error')
    return {
      title: `${cli} Skills`,
      description: `Skill discovery failed for ${cli}.`,
      footer: 'Esc dismisses the picker.',
      back: inPalette,
      sections: plain(
        'Unable to load skills',
        'Check the installed CLI runtime and local skill directories, then try again.',
      ),
      entries: [],
    };
  const shown = input.skills.filter((s) =>
    [s.name, s.displayName ?? '', s.description ?? ''].some((t) => t.toLowerCase().includes(wanted)),
  );
  if (shown.length === 0)
    return {
      title: `${cli} Skills`,
      description: chosen,
      footer: 'Esc dismisses the picker.',
      back: inPalette,
      sections:
        input.skills.length === 0
          ? plain('No skills available', `${cli} does not expose any selectable skills for this workspace.`)
          : plain('No matching skills', 'Refine the filter or press Esc to return to the composer.'),
      entries: [],
    };
  const entries: MenuEntry[] = [];
  const sections = grouped(shown, (s) => s.scope || s.source || 'Skills').map(([title, rows]) => ({
    id: title,
    title,
    items: rows.map((s) => {
      const id = `skill:${s.path || s.name}`;
      entries.push({ id, kind: 'skill', skill: s });
      const display = s.displayName?.trim() || s.name;
      const chips = [...new Set([s.scope, s.source].filter((c): c is string => Boolean(c)))];
      return {
        id,
        title: display,
        subtitle: s.description || s.path || undefined,
        meta: display !== s.name ? s.name : undefined,
        chips,
      };
    }),
  }));
  return {
    title: `${cli} Skills`,
    description: chosen,
    footer: inPalette
      ? 'Arrow keys move, Enter inserts the skill, Esc returns to the command palette.'
      : 'Arrow keys move, Enter inserts the skill, Esc dismisses.',
    back: inPalette,
    sections,
    entries,
  };
}
