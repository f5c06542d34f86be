#include "history/history_startup.hpp"

#include "history/session_metadata.hpp"

namespace quarrow::history {

void add_startup_steps(core::StartupSteps& steps) {
  // The marks themselves are read again by each list; a failure here is told there.
  steps.assemble.push_back([](core::AppStore&, EventSink*) { (void)load_session_management_metadata(); });
}

}  // namespace quarrow::history
