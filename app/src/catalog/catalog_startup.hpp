#pragma once
// What the catalog adds to start-up: the CLI detection as the runtime refresh.

#include "core/startup_steps.hpp"

namespace quarrow::catalog {

void add_startup_steps(core::StartupSteps& steps);

}  // namespace quarrow::catalog
