#pragma once
// The runtimes' part of the store's assembly: the Codex CLI's own skills
// listing for the skills catalog, which sits below the runtimes.

#include "core/startup_steps.hpp"

namespace quarrow::runtimes {

void add_startup_steps(core::StartupSteps& steps);

}  // namespace quarrow::runtimes
