#pragma once
// One goal of an automation run: its task, rule config, status axes, round
// counters, the evidence of its latest judged round and what the engine
// carries from round to round. Goals live inside their run's `goals`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "automation/internal/run_state.hpp"
#include "automation/internal/vocabularies.hpp"
#include "automation/rule_profile.hpp"
#include "records/record_kit.hpp"

namespace quarrow::automation {

// The optional fields without a default (`lastOwnerCli`, `resultSummary`,
// `requiresAttentionReason`, `lastExitCode`, `startedAt`, `completedAt`) may
// be left out of an object but must be present, as null, in the array form.
struct AutomationGoal : AutomationRunState {
  std::string id;
  std::string run_id;
  std::string title;
  std::string goal;
  std::string expected_outcome;
  std::string execution_mode = "auto";
  std::uint64_t position = 0;
  std::uint64_t round_count = 0;
  std::uint64_t consecutive_failure_count = 0;
  std::uint64_t no_progress_rounds = 0;
  AutomationGoalRuleConfig rule_config;
  std::optional<std::string> last_owner_cli;
  std::optional<std::string> result_summary;
  std::optional<std::string> latest_progress_summary;
  std::optional<std::string> next_instruction;
  std::optional<std::string> requires_attention_reason;
  std::vector<std::string> relevant_files;
  std::string synthetic_terminal_tab_id;
  std::optional<std::int32_t> last_exit_code;
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;
  std::string updated_at;

  bool operator==(const AutomationGoal&) const = default;
};

}  // namespace quarrow::automation

template <>
struct quarrow::records::Record<quarrow::automation::AutomationGoal> {
  static constexpr std::string_view name = "AutomationGoal";
  static constexpr auto fields() {
    namespace qa = quarrow::automation;
    using G = qa::AutomationGoal;
    return concat_fields(
        FieldList{field("id", &G::id), field("runId", &G::run_id), field("title", &G::title),
                  field("goal", &G::goal), field("expectedOutcome", &G::expected_outcome),
                  field("executionMode", &G::execution_mode, &qa::default_execution_mode_auto)},
        qa::field_lists::run_state<G>(),
        FieldList{field("position", &G::position), field("roundCount", &G::round_count, use_default),
                  field("consecutiveFailureCount", &G::consecutive_failure_count, use_default),
                  field("noProgressRounds", &G::no_progress_rounds, use_default),
                  field("ruleConfig", &G::rule_config, use_default),
                  field("lastOwnerCli", &G::last_owner_cli), field("resultSummary", &G::result_summary),
                  field("latestProgressSummary", &G::latest_progress_summary, use_default),
                  field("nextInstruction", &G::next_instruction, use_default),
                  field("requiresAttentionReason", &G::requires_attention_reason),
                  field("relevantFiles", &G::relevant_files),
                  field("syntheticTerminalTabId", &G::synthetic_terminal_tab_id),
                  field("lastExitCode", &G::last_exit_code), field("startedAt", &G::started_at),
                  field("completedAt", &G::completed_at), field("updatedAt", &G::updated_at)});
  }
};
