/*
 * Queues two startup steps: one adds the parts the chat turns keep in the store, the other hands
 * closed tabs their clean-up again; both run later, when they are given a store.
 */
#include "turns/turns_startup.hpp"

#include "core/app_store.hpp"
#include "runtimes/approval_registries.hpp"
#include "runtimes/gemini_approvals.hpp"
#include "turns/handoff_preparations.hpp"
#include "turns/tab_switches.hpp"
#include "turns/tab_turns.hpp"

namespace quarrow::turns {

void add_startup_steps(core::StartupSteps& steps) {
  steps.assemble.push_back([](core::AppStore& store, EventSink*) {
    store.area_parts.add<runtimes::PendingApprovals>();
    store.area_parts.add<runtimes::CodexPendingApprovals>();
    store.area_parts.add<runtimes::CodexAutoApprovalTabs>();
    store.area_parts.add<runtimes::GeminiApprovals>();
    store.area_parts.add<HandoffPreparations>();
    store.area_parts.add<ClosedTabCleanups>();
    store.area_parts.add<PageSaveChecks>();
  });
  steps.setup.push_back([](core::AppStore& store, const EventSinkPtr&) {
    clean_up_after_restart(store);
    // The clean-up returns no status, so this step reports success whatever came of it.
    return Status{};
  });
}

}  // namespace quarrow::turns
