#pragma once
// The verdict on one goal round: what the judge CLI answers as JSON, and what
// the acceptance fallback and the policy pause scan build themselves. Nothing
// is trimmed or checked while reading; the engine normalises the verdict.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::automation {

struct AutomationValidationResponse {
  std::string decision;  // "pass", "fail_with_feedback", "blocked" (any text reads)
  std::string reason;
  std::optional<std::string> feedback;
  std::string evidence_summary;
  std::vector<std::string> missing_checks;
  std::vector<std::string> verification_steps;
  bool made_progress = false;
  bool expected_outcome_met = false;

  bool operator==(const AutomationValidationResponse&) const = default;
};

// Exactly one JSON object or array, white space around it allowed. Any error
// sends the round to the acceptance fallback; its wording is never shown.
Expected<AutomationValidationResponse> parse_automation_validation_response(std::string_view text);

}  // namespace quarrow::automation

template <>
struct quarrow::records::Record<quarrow::automation::AutomationValidationResponse> {
  static constexpr std::string_view name = "AutomationValidationResponse";
  static constexpr auto fields() {
    using V = quarrow::automation::AutomationValidationResponse;
    return FieldList{field("decision", &V::decision),
                     field("reason", &V::reason),
                     field("feedback", &V::feedback),
                     field("evidenceSummary", &V::evidence_summary),
                     field("missingChecks", &V::missing_checks, use_default),
                     field("verificationSteps", &V::verification_steps, use_default),
                     field("madeProgress", &V::made_progress),
                     field("expectedOutcomeMet", &V::expected_outcome_met)};
  }
};
