#pragma once
// What the program assembles from the areas above the core: their start-up
// steps, collected in area order and handed to start_core by both programs.

#include "core/startup_steps.hpp"

namespace quarrow::commands {

core::StartupSteps area_startup_steps();

}  // namespace quarrow::commands
