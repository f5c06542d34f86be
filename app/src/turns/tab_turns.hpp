#pragma once
// What a page-state save means for the tabs' turns, whichever page made it: a
// tab it closed (or whose project it deleted) has its running turn stopped as
// Stop stops it, the reply kept; a tab it brought back (an undo) runs the
// prompt it kept queued.

#include <cstdint>
#include <optional>

#include "core/app_store.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::turns {

Status save_tabs_page_state(const EventSinkPtr& app, core::AppStore& store,
                            const storage::PersistedTerminalState& state,
                            const std::optional<std::uint64_t>& revision);

}  // namespace quarrow::turns
