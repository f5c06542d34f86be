#include "commands/app_assembly.hpp"

#include "automation/automation_startup.hpp"
#include "catalog/catalog_startup.hpp"
#include "git/work_tree_watch.hpp"
#include "history/history_startup.hpp"
#include "runtimes/runtimes_startup.hpp"
#include "turns/turns_startup.hpp"

namespace quarrow::commands {

core::StartupSteps area_startup_steps() {
  core::StartupSteps steps;
  // Each area above the core adds its steps here, in the order of layers.txt.
  catalog::add_startup_steps(steps);
  runtimes::add_startup_steps(steps);
  git::add_startup_steps(steps);
  turns::add_startup_steps(steps);
  automation::add_startup_steps(steps);
  history::add_startup_steps(steps);
  return steps;
}

}  // namespace quarrow::commands
