#pragma once
// What a page-state save means for the tabs' turns, whichever page made it: a
// tab it closed (or whose project it deleted) has its running turn stopped as
// Stop stops it, the reply kept, and once the page's offer to undo is surely
// over its conversation, queued prompt and terminal go, unless it is back by
// then (so a page that went during its offer leaves nothing hidden for good);
// a tab it brought back (an undo) runs the prompt it kept queued.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/app_store.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "platform/timer_queue.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::turns {

// The page offers an undo for 30 s; the clean-up comes after that with room to spare.
inline constexpr std::chrono::seconds kClosedTabKept{60};

// The clean-ups of closed tabs waiting for their time.
struct ClosedTabCleanups {
  std::unique_ptr<TimerQueue> timers = std::make_unique<TimerQueue>();
};

// Removes what a tab a save closed left, unless a page brought the tab back.
void clean_up_closed_tab(core::AppStore& store, const std::string& terminal_tab_id);

// The tabs whose conversation or queued prompt is stored while no tab list
// holds them: closed before a restart, their clean-up timer gone with it.
Expected<std::set<std::string>> closed_tabs_left(const storage::TerminalStorage& storage);

// Gives each of those its clean-up again, as long after the start as after a
// close: a page open across the restart can still take its undo.
void clean_up_after_restart(core::AppStore& store);

Status save_tabs_page_state(const EventSinkPtr& app, core::AppStore& store,
                            const storage::PersistedTerminalState& state,
                            const std::optional<std::uint64_t>& revision);

}  // namespace quarrow::turns
