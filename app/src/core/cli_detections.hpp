#pragma once
// The CLI detection of a running program. Start-up and page loads only begin
// one and answer with the cards as the last detection left them, kept in the
// state file; the new one runs beside, one at a time, and each CLI's runtime
// lands in the stored cards, the state file and an "app-state" event as soon
// as that CLI answered. A turn whose CLI has no program yet waits for that
// CLI's detection, within kDetectionWait.

#include <chrono>
#include <string>

#include "core/app_store.hpp"
#include "platform/event_sink.hpp"

namespace quarrow::core {

// A version run's own limit: by then the running detection has an answer for every CLI.
inline constexpr std::chrono::seconds kDetectionWait{30};

// Begins a detection beside the caller; while one runs, that one goes once more after it ends.
void begin_cli_detection(AppStore& store, EventSinkPtr app);

// Waits while the running detection has not landed `cli_id`, at most `limit`;
// false when it still has not.
bool wait_for_cli_detection(AppStore& store, const std::string& cli_id,
                            std::chrono::milliseconds limit = kDetectionWait);

// Why a turn could not start: its CLI's detection had not answered in time.
std::string detection_still_running_text(const std::string& cli_id);

}  // namespace quarrow::core
