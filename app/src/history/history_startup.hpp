#pragma once
// What history adds to start-up: the session marks read once, so a damaged
// session-management.json is kept aside and named with the other stores at
// start, not at the first session list.

#include "core/startup_steps.hpp"

namespace quarrow::history {

void add_startup_steps(core::StartupSteps& steps);

}  // namespace quarrow::history
