#pragma once
// The workspaces page saves removed (a project deleted). A page that made a
// tab in one while another page deleted it saves on a revision before the
// deletion; the merge would keep the tab where no workspace is, so that save
// is refused with words instead. An undo that brings the workspace back
// makes it a place again.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/expected.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::turns {

struct RemovedWorkspaces {
  struct Removal {
    std::string name;
    std::uint64_t revision = 0;  // the state's revision the removal made
  };
  std::map<std::string, Removal> workspaces;
  // The tabs removed with them (or closed): a page's copy of one is no new tab.
  std::map<std::string, std::uint64_t> tabs;
};

// Refused when the save, made on `revision`, adds a tab to a workspace a later
// save removed; a save made after the removal that brings it back (an undo) is
// the user's own.
Status check_new_tab_places(const RemovedWorkspaces& removed, const storage::PersistedTerminalState& stored,
                            const storage::PersistedTerminalState& page,
                            std::optional<std::uint64_t> revision);

// Remembers what a save at `revision` removed, and forgets what it brought back.
void record_removed_workspaces(RemovedWorkspaces& removed, const storage::PersistedTerminalState& before,
                               const storage::PersistedTerminalState& after, std::uint64_t revision);

}  // namespace quarrow::turns
