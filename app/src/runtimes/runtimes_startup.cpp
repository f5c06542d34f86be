/*
 * Queues an assembly step that, once run on a store, adds the Codex listing function to its parts;
 * nothing is listed here.
 */
#include "runtimes/runtimes_startup.hpp"

#include "catalog/skills_catalog.hpp"
#include "core/app_store.hpp"
#include "runtimes/internal/codex_skills_listing.hpp"

namespace quarrow::runtimes {

void add_startup_steps(core::StartupSteps& steps) {
  steps.assemble.push_back([](core::AppStore& store, EventSink*) {
    store.area_parts.add<catalog::CodexSkillListing>(
        catalog::CodexSkillListing{&list_codex_skills_on_target});
  });
}

}  // namespace quarrow::runtimes
