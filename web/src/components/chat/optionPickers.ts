// The pickers of a command's argument (model, permissions, effort) and of Codex's speed.

import type { CapabilityOption } from '../../lib/chat/customModels';
import { cliLabel } from './promptBarLogic';
import { cliHas } from '../../lib/clis';
import type { MenuInput } from './menuOpening';
import {
  PALETTE_FOOTER_BACK,
  currentValue,
  grouped,
  type MenuEntry,
  type MenuModel,
  type MenuSection,
  type OptionKind,
} from './menuRows';

const SOURCE_GROUPS: Record<string, { title: string; badge: string }> = {
  runtime: { title: 'Detected', badge: 'runtime' },
  fallback: { title: 'Presets', badge: 'preset' },
  custom: { title: 'Custom', badge: 'custom' },
};
const TYPED_GROUP = { title: 'Typed Value', badge: 'manual' };
const sourceGroup = (source: string) => SOURCE_GROUPS[source] ?? TYPED_GROUP;

const matches = (o: CapabilityOption, filter: string) =>
  [o.value, o.label, o.description ?? ''].some((s) => s.toLowerCase().includes(filter));

function optionRows(
  kind: OptionKind,
  options: CapabilityOption[],
  current: string | undefined,
): { sections: MenuSection[]; entries: MenuEntry[] } {
  const entries: MenuEntry[] = [];
  const sections = grouped(options, (o) => sourceGroup(o.source).title).map(([title, rows]) => ({
    id: title,
    title,
    items: rows.map((o) => {
      const id = `${kind}:${o.value}`;
      entries.push({ id, kind: 'option', option: kind, value: o.value });
      return {
        id,
        title: o.label || o.value,
        subtitle: o.description ?? undefined,
        meta: o.value === current ? 'current' : undefined,
        badge: sourceGroup(o.source).badge,
      };
    }),
  }));
  return { sections, entries };
}

export function argumentPicker(
  input: MenuInput,
  kind: 'model' | 'permissions' | 'effort',
  filter: string,
): MenuModel {
  const cli = cliLabel(input.selectedCli);
  const current = currentValue(kind, input.selectedCli, input.tab) ?? 'default';
  const group = input.capabilities?.[kind] ?? null;
  const title = `Select ${kind} for ${cli}`;
  const titleAction =
    kind === 'model'
      ? {
          label: `Refresh ${cliLabel(input.effectiveCli)} model options`,
          loading: input.capabilityStatus === 'loading',
        }
      : undefined;
  const plain = (id: string, rowTitle: string, subtitle: string, badge?: string): MenuSection[] => [
    { id, items: [{ id, title: rowTitle, subtitle, badge }] },
  ];
  if (!group && (input.capabilityStatus === 'loading' || input.capabilityStatus === 'idle'))
    return {
      title,
      titleAction,
      description: `Current: ${current}. Loading available options from the installed CLI...`,
      footer: PALETTE_FOOTER_BACK,
      back: true,
      sections: plain(
        'loading',
        'Loading options',
        'Inspecting CLI help output and available flags.',
        'runtime',
      ),
      entries: [],
    };
  if (!group || !group.supported)
    return {
      title,
      titleAction,
      description: `Current: ${current}. This parameter is not exposed by the active CLI.`,
      footer: PALETTE_FOOTER_BACK,
      back: true,
      sections: plain(
        'unsupported',
        'No selectable options',
        group?.note || 'The active CLI does not expose this parameter as a selectable flag.',
      ),
      entries: [],
    };
  const wanted = filter.trim().toLowerCase();
  const options = group.options.filter((o) => matches(o, wanted));
  if (kind === 'model' && wanted && !group.options.some((o) => o.value.toLowerCase() === wanted)) {
    const typed = filter.trim();
    options.push({
      value: typed,
      label: typed,
      description: 'Apply the typed model value directly.',
      source: 'typed',
    });
  }
  const rows = optionRows(kind, options, current);
  const note = group.note ? ` ${group.note}` : '';
  const description =
    kind === 'model' && cliHas(input.selectedCli, 'effortFollowsModel')
      ? `Current: ${current}. After selecting a Codex model, you will immediately choose reasoning effort.${note}`
      : `Current: ${current}.${note}`;
  return {
    title,
    titleAction,
    description,
    footer: 'Arrow keys move, Enter applies, Esc returns to the command palette.',
    back: true,
    sections:
      rows.entries.length > 0
        ? rows.sections
        : plain(
            'none',
            'No matching options',
            'Refine the filter or press Esc to return to the command palette.',
          ),
    entries: rows.entries,
  };
}

const SPEED_OPTIONS: CapabilityOption[] = [
  { value: 'off', label: 'Standard', description: 'Use the normal Codex speed setting.', source: 'speed' },
  {
    value: 'on',
    label: 'Fast',
    description: 'Enable faster Codex responses for this session.',
    source: 'speed',
  },
];

export function speedPicker(input: MenuInput, filter: string): MenuModel {
  const wanted = filter.trim().toLowerCase();
  const current = input.tab.fastMode ? 'on' : 'off';
  const entries: MenuEntry[] = [];
  const items = SPEED_OPTIONS.filter((o) => matches(o, wanted)).map((o) => {
    const id = `fast:${o.value}`;
    entries.push({ id, kind: 'option', option: 'fast', value: o.value });
    return {
      id,
      title: o.label,
      subtitle: o.description ?? undefined,
      meta: o.value === current ? 'current' : undefined,
      badge: 'mode',
    };
  });
  return {
    title: `Select speed for ${cliLabel(input.selectedCli)}`,
    description: `Current: ${input.tab.fastMode ? 'Fast' : 'Standard'}. This stays in sync with Session Config > Speed.`,
    footer: 'Arrow keys move, Enter applies, Esc returns to the command palette.',
    back: true,
    sections: [
      items.length > 0
        ? { id: 'speed', title: 'Speed', items }
        : {
            id: 'none',
            items: [
              {
                id: 'none',
                title: 'No matching speed mode',
                subtitle: 'Type fast or standard, or press Esc to return to the command palette.',
              },
            ],
          },
    ],
    entries,
  };
}
