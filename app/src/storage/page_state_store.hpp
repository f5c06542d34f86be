#pragma once
// The page state every open page saves (workspaces, tabs, the active tab),
// kept with a revision: each field remembers the revision that last changed
// it, so a save made on an older revision takes only the fields nobody else
// changed since, keeps the records another page (or a running turn) added and
// leaves closed what another page closed, instead of writing its whole list
// over theirs.

#include <cstdint>
#include <optional>

#include "platform/expected.hpp"
#include "storage/store_connection.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::storage {

struct PageStateSave {
  std::uint64_t revision = 0;  // the state's revision after the save
  bool changed = false;        // whether anything stored changed
};

// Saves workspaces, tabs and the active tab, merged on `revision`, the one the
// page's state was read at (a save without one is made on the newest);
// conversations are not touched.
Expected<PageStateSave> save_terminal_state(const TerminalStorage& storage,
                                            const PersistedTerminalState& state,
                                            std::optional<std::uint64_t> revision = std::nullopt);

// The stored state without its conversations, and its revision.
struct PageStateAt {
  std::uint64_t revision = 0;
  PersistedTerminalState state;
};
Expected<PageStateAt> load_page_state(const TerminalStorage& storage);
Expected<std::uint64_t> load_page_state_revision(const TerminalStorage& storage);

}  // namespace quarrow::storage
