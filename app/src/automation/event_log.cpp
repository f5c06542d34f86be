/*
 * Adds entries to the event logs of runs and workflow runs, newest first and capped in length.
 * Both public functions build the entry with make_event, which stamps the id and time, and hand it
 * to push_event; they differ in the id prefix and in what the optional id refers to.
 */
#include "automation/event_log.hpp"

#include <utility>

#include "automation/time_stamps.hpp"
#include "platform/ids.hpp"

namespace quarrow::automation {

namespace {

void push_event(std::vector<AutomationEvent>& log, AutomationEvent event) {
  log.insert(log.begin(), std::move(event));
  // The oldest entries sit at the end, which is where resize cuts.
  if (log.size() > kEventLogLimit) log.resize(kEventLogLimit);
}

AutomationEvent make_event(std::string_view prefix, const std::string& run_id,
                           std::optional<std::string> goal_id, std::string level, std::string title,
                           std::string detail) {
  // Filled by position: the order must follow AutomationEvent's members, and swapping two strings
  // would still compile.
  return AutomationEvent{make_id(prefix),  run_id,           std::move(goal_id),
                         std::move(level), std::move(title), std::move(detail),
                         now_time_stamp()};
}

}  // namespace

void push_automation_event(AutomationRun& run, std::optional<std::string> goal_id, std::string level,
                           std::string title, std::string detail) {
  push_event(run.events, make_event("auto-event", run.id, std::move(goal_id), std::move(level),
                                    std::move(title), std::move(detail)));
}

void push_workflow_event(AutomationWorkflowRun& run, std::optional<std::string> node_id, std::string level,
                         std::string title, std::string detail) {
  push_event(run.events, make_event("wf-event", run.id, std::move(node_id), std::move(level),
                                    std::move(title), std::move(detail)));
}

}  // namespace quarrow::automation
