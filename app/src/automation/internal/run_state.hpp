#pragma once
// What runs and goals both carry: the four status axes with the status word
// derived from them, a one-line summary, and the evidence of the latest
// judged round.

#include <optional>
#include <string>

#include "automation/internal/evidence.hpp"
#include "automation/status_axes.hpp"
#include "records/record_kit.hpp"

namespace quarrow::automation {

struct AutomationRunState {
  std::string lifecycle_status = "queued";
  std::string outcome_status = "unknown";
  std::string attention_status = "none";
  std::string resolution_code = "not_evaluated";
  std::optional<std::string> status_summary;
  AutomationObjectiveSignals objective_signals;
  AutomationJudgeAssessment judge_assessment;
  AutomationValidationResult validation_result;
  std::string status;

  bool operator==(const AutomationRunState&) const = default;
};

}  // namespace quarrow::automation

namespace quarrow::automation::field_lists {

// From `lifecycleStatus` to `status`, in the order runs and goals write them.
template <class R>
constexpr auto run_state() {
  using namespace quarrow::records;
  return FieldList{field("lifecycleStatus", &R::lifecycle_status, &default_lifecycle_status_queued),
                   field("outcomeStatus", &R::outcome_status, &default_outcome_status_unknown),
                   field("attentionStatus", &R::attention_status, &default_attention_status_none),
                   field("resolutionCode", &R::resolution_code, &default_resolution_code_not_evaluated),
                   field("statusSummary", &R::status_summary, use_default),
                   field("objectiveSignals", &R::objective_signals, use_default),
                   field("judgeAssessment", &R::judge_assessment, use_default),
                   field("validationResult", &R::validation_result, use_default),
                   field("status", &R::status)};
}

}  // namespace quarrow::automation::field_lists
