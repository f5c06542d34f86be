/*
 * Gathers the parts of an AppStore that a run worker uses into one context, and sends desktop
 * notifications through that context when it has a notifier.
 */
#include "automation/run_context.hpp"

#include "automation/internal/store_parts.hpp"
#include "core/app_store.hpp"

namespace quarrow::automation {

RunEngineContext run_engine_context(const core::AppStore& store, EventSinkPtr app) {
  RunEngineContext context;
  context.app = std::move(app);
  // Either step may yield nothing, a store without this part or a lock not obtained; the context's
  // notifier then stays empty and notify_desktop does nothing.
  if (auto notifier = store.area_parts.find<AutomationNotifier>())
    if (auto held = notifier->lock()) context.notifier = (*held)->notifier;
  context.storage = store.storage;
  context.state = store.state;
  context.settings = store.settings;
  context.jobs = store.part<AutomationJobList>();
  context.runs = store.part<AutomationRunList>();
  context.active_runs = store.part<ActiveRunIds>();
  context.run_turns = store.part<RunTurns>();
  context.threads = store.part<AutomationThreads>();
  return context;
}

void notify_desktop(const RunEngineContext& context, const std::string& title, const std::string& body,
                    const std::string& tone) {
  if (context.notifier) context.notifier->notify(title, body, tone);
}

}  // namespace quarrow::automation
