#pragma once
// The run engine: one automation run executed on the calling thread, goal by
// goal and round by round (the round, the policy scan, the judge, the
// accounting), then the run's final words and its reports. User commands
// reach it only through the run record, which it reads under the run list's
// lock at fixed points.

#include <string>

#include "automation/internal/runs.hpp"
#include "automation/run_context.hpp"

namespace quarrow::automation {

void run_automation_run(const RunEngineContext& context, const std::string& run_id);

// The run's final words when no queued goal is left, from its goals.
void settle_finished_run(AutomationRun& run, const std::string& now);

}  // namespace quarrow::automation
