#include "commands/app_assembly.hpp"

namespace quarrow::commands {

core::StartupSteps area_startup_steps() {
  core::StartupSteps steps;
  // Each area above the core adds its steps here, in the order of layers.txt,
  // e.g. `automation::add_startup_steps(steps);`. None is built yet: the CLI
  // cards keep their runtimes, the automation lists start empty with the
  // default rule profile, and no worker starts.
  return steps;
}

}  // namespace quarrow::commands
