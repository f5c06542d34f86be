// The prompt bar's pop-up menus as pure functions of the draft, the caret and the store state:
// which menu is open, what it lists, and what applying a row or pressing Escape does. Each picker
// and each step is a file of its own; this one picks the model of the open menu and is what the
// prompt bar imports.

import { agentPicker, filePicker, templatePicker } from './mentionPickers';
import type { MenuInput, OpenMenu } from './menuOpening';
import type { MenuModel } from './menuRows';
import { argumentPicker, speedPicker } from './optionPickers';
import { commandList, helpView } from './paletteMenus';
import { skillModel } from './skillMenu';

export {
  type Dismissed,
  TRIGGERS,
  type Trigger,
  type TriggerWord,
  refreshDismissed,
  triggerWord,
} from './menuTriggers';
export {
  type Capabilities,
  type FileResult,
  type LoadStatus,
  type MenuInput,
  type OpenMenu,
  type PaletteView,
  type Skill,
  type TabSettings,
  fileQuery,
  openMenu,
  startsWithReviewWord,
  wantsSkills,
} from './menuOpening';
export {
  type MenuEntry,
  type MenuItem,
  type MenuModel,
  type MenuSection,
  type OptionKind,
  currentValue,
  offeredCommands,
} from './menuRows';
export { CREATE_AGENT } from './mentionPickers';
export { type MenuEffect, applyEntry, escapeMenu, paletteSubmit } from './menuEffects';

export function menuModel(menu: OpenMenu, input: MenuInput): MenuModel {
  switch (menu.menu) {
    case 'palette':
      switch (menu.view) {
        case 'list':
          return commandList(input, menu.filter);
        case 'help':
          return helpView(input);
        case 'argument':
          return argumentPicker(input, menu.kind, menu.filter);
        case 'speed':
          return speedPicker(input, menu.filter);
        case 'skill':
          return skillModel(input, menu.filter, true);
      }
      break;
    case 'skill':
      return skillModel(input, menu.word.query, false);
    case 'template':
      return templatePicker(input, menu.word.query);
    case 'agent':
      return agentPicker(input, menu.word.query);
    case 'file':
      return filePicker(input);
  }
  return { back: false, sections: [], entries: [] };
}

/** The panel shows only when some section has rows. */
export function menuVisible(model: MenuModel): boolean {
  return model.sections.some((s) => s.items.length > 0);
}
