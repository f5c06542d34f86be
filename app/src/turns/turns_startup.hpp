#pragma once
// The chat turns' parts of the store: the approval registries the runtimes
// fill and the approval commands read.

#include "core/startup_steps.hpp"

namespace quarrow::turns {

void add_startup_steps(core::StartupSteps& steps);

}  // namespace quarrow::turns
