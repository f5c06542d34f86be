#pragma once
// The judge of a goal round: a read-only run of the round's CLI asked for a
// JSON verdict in a fixed shape, the acceptance fallback when no readable
// verdict comes back, the verdict cleaned up, stored as the round's validation
// result and shown as a chat message in the goal's tab.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/internal/evidence.hpp"
#include "automation/internal/goal_round_outcome.hpp"
#include "automation/internal/runs.hpp"
#include "automation/run_context.hpp"
#include "automation/validation_response.hpp"

namespace quarrow::automation {

struct JudgeOutcome {
  AutomationValidationResponse verdict;
  AutomationValidationResult result;
  std::string raw_text;   // what the judge said (or why it could not), shown with the verdict
  bool fallback = false;  // the verdict did not come from a readable judge reply
};

// The lines of a text, each trimmed with its leading list markers removed;
// empty lines kept.
std::vector<std::string> clean_list_lines(std::string_view text);
// Cleaned like dedupe_text_items, stopping after `limit` kept texts.
std::vector<std::string> normalize_verdict_list(std::vector<std::string> items, std::size_t limit);
AutomationValidationResponse normalize_judge_verdict(AutomationValidationResponse verdict);

std::string build_judge_prompt(const AutomationRun& run, const AutomationGoal& goal, std::uint64_t round,
                               const std::string& cli_id, const GoalRoundOutcome& outcome);

AutomationValidationResult validation_result_of(const AutomationValidationResponse& verdict);
std::string validation_message_body(const AutomationValidationResult& result, std::string_view raw_text,
                                    bool fallback);

// The judge's verdict on a round that the policy scan let pass; with a pause
// text, the scan's verdict instead and no judge run. Writes the validation
// message either way.
JudgeOutcome run_judge_round(const RunEngineContext& context, const AutomationRun& run,
                             const AutomationGoal& goal, std::uint64_t round, const std::string& cli_id,
                             const GoalRoundOutcome& outcome, const std::optional<std::string>& pause_text);

}  // namespace quarrow::automation
