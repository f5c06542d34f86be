#pragma once
// Which CLI each tab is switched to, as page saves changed it. Two pages that
// switch one tab at once both save on the revision before either switch; the
// page state's merge would keep one field of each, or the later page's, so the
// tab could end on one CLI with the other's hand-over. The second switch to
// arrive is refused with words instead, and the tab keeps the first.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "platform/expected.hpp"
#include "storage/terminal_records.hpp"
#include "turns/removed_workspaces.hpp"

namespace quarrow::turns {

// A tab's CLI with the hand-over that goes with it.
struct TabSwitch {
  std::string selected_cli;
  std::string handoff_id;
  bool operator==(const TabSwitch&) const = default;
};

TabSwitch switch_of(const storage::PersistedTerminalTab& tab);

// The switches page saves made, a few per tab, with the revision each was stored at.
struct TabSwitches {
  struct Change {
    std::uint64_t revision = 0;
    TabSwitch from;
    TabSwitch to;
  };
  std::map<std::string, std::deque<Change>> by_tab;
};

// What page saves are checked against, held while a page save is made, so
// the check and the write are one step.
struct PageSaveChecks {
  TabSwitches switches;
  RemovedWorkspaces removed;
};

// Refused when the save switches a tab another page switched after `revision`,
// the one the save was made on; a stale copy of an older switch is no switch.
Status check_tab_switches(const TabSwitches& known, const storage::PersistedTerminalState& stored,
                          const storage::PersistedTerminalState& page, std::optional<std::uint64_t> revision);

// Remembers what a save at `revision` switched.
void record_tab_switches(TabSwitches& known, const storage::PersistedTerminalState& before,
                         const storage::PersistedTerminalState& after, std::uint64_t revision);

}  // namespace quarrow::turns
