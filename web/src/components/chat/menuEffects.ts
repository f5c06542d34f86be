// What applying a row, Escape and Enter do while a menu is open.

import type { CustomAgentConfig } from '../../lib/bridge/types';
import { parseSlashCommand, takesPickerArgument, type AcpCommand } from '../../lib/chat/slashCommands';
import { insertionText } from '../../lib/chat/promptTemplates';
import { cliLabel } from './promptBarLogic';
import { cliHas } from '../../lib/clis';
import { isFolder } from './mentionPickers';
import type { MenuInput, OpenMenu } from './menuOpening';
import type { MenuEntry, MenuModel } from './menuRows';
import { triggerWord, type Trigger, type TriggerWord } from './menuTriggers';

export type MenuEffect =
  | { type: 'draft'; text: string; caret?: number }
  | { type: 'execute'; command: AcpCommand }
  | { type: 'loadCapabilities'; cli: string }
  | { type: 'loadSkills'; cli: string }
  | { type: 'openReview' }
  | { type: 'dismiss'; trigger: Trigger; mark: string }
  | { type: 'selectAgent'; agent: CustomAgentConfig }
  | { type: 'navigate'; path: string }
  | { type: 'note'; text: string };

const run = (kind: string, args: string[], rawInput: string): MenuEffect => ({
  type: 'execute',
  command: { kind, args, rawInput },
});

/** Dismisses the trigger word left at the caret after an insertion, so the menu stays closed. */
function dismissAfter(trigger: Trigger, text: string, caret: number, old: TriggerWord): MenuEffect {
  return { type: 'dismiss', trigger, mark: triggerWord(text, caret, trigger)?.mark ?? old.mark };
}

function replaceWord(draft: string, word: TriggerWord, text: string): string {
  return draft.slice(0, word.start) + text + draft.slice(word.end);
}

export function applyEntry(entry: MenuEntry, menu: OpenMenu, input: MenuInput): MenuEffect[] {
  const { draft, effectiveCli, selectedCli } = input;
  switch (entry.kind) {
    case 'command': {
      const c = entry.command;
      if (!c.supportedClis.includes(effectiveCli)) return [];
      if (c.kind === 'goal' && !cliHas(selectedCli, 'readsGoalCommand')) return [];
      if (c.kind === 'help') return [{ type: 'draft', text: '/help' }];
      if (c.kind === 'review' && cliHas(effectiveCli, 'reviewsWorkspace'))
        return [{ type: 'openReview' }, { type: 'draft', text: '' }];
      if (takesPickerArgument(c.kind))
        return [
          { type: 'loadCapabilities', cli: effectiveCli },
          { type: 'draft', text: `${c.slash} ` },
        ];
      if (c.kind === 'fast' && cliHas(effectiveCli, 'picksSpeed')) return [{ type: 'draft', text: '/fast ' }];
      if (c.kind === 'goal') return [{ type: 'draft', text: '/goal ' }];
      return [{ type: 'draft', text: '' }, run(c.kind, [], c.slash)];
    }
    case 'shortcut':
      return [
        { type: 'loadSkills', cli: effectiveCli },
        { type: 'draft', text: '/skills ' },
      ];
    case 'skill': {
      const name = entry.skill.name;
      if (menu.menu === 'skill') {
        const rest = draft.slice(menu.word.end);
        const inserted = `$${name}${/^\s/.test(rest) ? '' : ' '}`;
        const text = replaceWord(draft, menu.word, inserted);
        const caret = menu.word.start + inserted.length;
        return [{ type: 'draft', text, caret }, dismissAfter('$', text, caret, menu.word)];
      }
      const text = `$${name} `;
      return [{ type: 'draft', text, caret: text.length }];
    }
    case 'prompt': {
      const { text, caret } = insertionText(entry.template);
      const word = menu.menu === 'template' ? menu.word : null;
      const next = word ? replaceWord(draft, word, text) : text;
      const offset = word ? word.start : 0;
      const at = caret === null ? offset + text.length : offset + caret;
      const effects: MenuEffect[] = [{ type: 'draft', text: next, caret: at }];
      if (word) effects.push(dismissAfter('!', next, at, word));
      return effects;
    }
    case 'mention': {
      if (menu.menu !== 'file') return [];
      const f = entry.file;
      const inserted = isFolder(f) ? `@${f.relativePath}/` : `@${f.relativePath} `;
      return [
        {
          type: 'draft',
          text: replaceWord(draft, menu.word, inserted),
          caret: menu.word.start + inserted.length,
        },
      ];
    }
    case 'agent': {
      if (menu.menu !== 'agent') return [];
      const text = replaceWord(draft, menu.word, '').trimStart();
      const removedLead = draft.length - menu.word.end + menu.word.start - text.length;
      const caret = Math.max(0, menu.word.start - removedLead);
      const effects: MenuEffect[] = [
        { type: 'draft', text, caret },
        dismissAfter('#', text, caret, menu.word),
      ];
      if (entry.agent === null) effects.push({ type: 'navigate', path: '/settings/agents' });
      else effects.push({ type: 'selectAgent', agent: entry.agent });
      return effects;
    }
    case 'option': {
      const command = run(entry.option, [entry.value], `/${entry.option} ${entry.value}`);
      if (entry.option === 'model' && cliHas(effectiveCli, 'effortFollowsModel'))
        return [
          { type: 'draft', text: '/effort ' },
          { type: 'loadCapabilities', cli: effectiveCli },
          command,
        ];
      return [{ type: 'draft', text: '' }, command];
    }
  }
}

/** Escape while a menu is open. */
export function escapeMenu(menu: OpenMenu): MenuEffect[] {
  if (menu.menu === 'palette') return [{ type: 'draft', text: menu.view === 'list' ? '' : '/' }];
  return [{ type: 'dismiss', trigger: menu.word.trigger, mark: menu.word.mark }];
}

/** Enter with the palette open and nothing selectable (null: the palette does not take it). */
export function paletteSubmit(menu: OpenMenu, model: MenuModel, input: MenuInput): MenuEffect[] | null {
  if (menu.menu !== 'palette') return null;
  if (menu.view === 'help' || menu.view === 'skill') return [];
  if (model.entries.length > 0) return null;
  if (menu.view === 'list') {
    const command = parseSlashCommand(input.draft.trim());
    if (!command) return null;
    if (command.kind === 'goal') return [];
    return [
      { type: 'draft', text: '' },
      { type: 'execute', command },
    ];
  }
  if (menu.view === 'argument') {
    const loading =
      !input.capabilities?.[menu.kind] &&
      (input.capabilityStatus === 'loading' || input.capabilityStatus === 'idle');
    if (loading) return [];
    return [{ type: 'note', text: `No matching ${menu.kind} option for ${cliLabel(input.effectiveCli)}.` }];
  }
  return [];
}
