/*
 * Three plain value types and the field lists that give each its record form. Every member starts
 * empty, false or zero, so a default-constructed value is the empty form. Each type compares
 * member by member, and its Record specialisation pairs a camelCase key with each member, so a new
 * member needs both a declaration and a row in the list.
 */
#pragma once
// The evidence of a goal's latest judged round, kept on the goal and copied to
// its run: the objective signals, the judge's short assessment and the whole
// validation verdict. A new goal or run holds the empty form of each.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record_kit.hpp"

namespace quarrow::automation {

// Measured facts about a round, kept apart from the judge's opinion in the types below.
struct AutomationObjectiveSignals {
  // Must be present (null allowed) in the array form.
  std::optional<std::int32_t> exit_code;
  // Two flags instead of one, so that both being false can say that no check result is known,
  // which is also the starting state.
  bool checks_passed = false;
  bool checks_failed = false;
  bool artifacts_produced = false;
  // Only a count; the paths themselves are not held here.
  std::uint64_t files_changed = 0;
  std::vector<std::string> policy_blocks;

  // Vectors compare in order, so the same policy blocks listed in another order make two values
  // unequal.
  bool operator==(const AutomationObjectiveSignals&) const = default;
};

// Shares progress, outcome and reason with the validation result, but has no feedback, evidence
// summary or check lists.
struct AutomationJudgeAssessment {
  bool made_progress = false;
  bool expected_outcome_met = false;
  std::optional<std::string> suggested_decision;
  std::optional<std::string> reason;

  // An absent reason and an empty one are unequal, as std::optional tells them apart.
  bool operator==(const AutomationJudgeAssessment&) const = default;
};

// Decision words: "pass", "fail_with_feedback", "blocked".
struct AutomationValidationResult {
  std::optional<std::string> decision;
  std::optional<std::string> reason;
  std::optional<std::string> feedback;
  std::optional<std::string> evidence_summary;
  std::vector<std::string> missing_checks;
  std::vector<std::string> verification_steps;
  // Independent of the next flag: a round can make progress while the expected outcome is still
  // unmet.
  bool made_progress = false;
  bool expected_outcome_met = false;

  bool operator==(const AutomationValidationResult&) const = default;
};

}  // namespace quarrow::automation

// Written outside the automation namespace because it specialises a template of quarrow::records;
// field, FieldList and use_default are found there without a prefix.
template <>
struct quarrow::records::Record<quarrow::automation::AutomationObjectiveSignals> {
  static constexpr std::string_view name = "AutomationObjectiveSignals";
  static constexpr auto fields() {
    using S = quarrow::automation::AutomationObjectiveSignals;
    // exitCode is the one row in these three lists without use_default, which is why its member
    // carries the note on the array form.
    return FieldList{field("exitCode", &S::exit_code),
                     field("checksPassed", &S::checks_passed, use_default),
                     field("checksFailed", &S::checks_failed, use_default),
                     field("artifactsProduced", &S::artifacts_produced, use_default),
                     field("filesChanged", &S::files_changed, use_default),
                     field("policyBlocks", &S::policy_blocks, use_default)};
  }
};

template <>
struct quarrow::records::Record<quarrow::automation::AutomationJudgeAssessment> {
  static constexpr std::string_view name = "AutomationJudgeAssessment";
  static constexpr auto fields() {
    using A = quarrow::automation::AutomationJudgeAssessment;
    // The strings are the record's keys, so renaming a C++ member leaves the record unchanged,
    // while editing a string changes the key.
    return FieldList{field("madeProgress", &A::made_progress, use_default),
                     field("expectedOutcomeMet", &A::expected_outcome_met, use_default),
                     field("suggestedDecision", &A::suggested_decision, use_default),
                     field("reason", &A::reason, use_default)};
  }
};

template <>
struct quarrow::records::Record<quarrow::automation::AutomationValidationResult> {
  static constexpr std::string_view name = "AutomationValidationResult";
  static constexpr auto fields() {
    using V = quarrow::automation::AutomationValidationResult;
    // Every row takes use_default, including the two flags, whose member default is false.
    return FieldList{field("decision", &V::decision, use_default),
                     field("reason", &V::reason, use_default),
                     field("feedback", &V::feedback, use_default),
                     field("evidenceSummary", &V::evidence_summary, use_default),
                     field("missingChecks", &V::missing_checks, use_default),
                     field("verificationSteps", &V::verification_steps, use_default),
                     field("madeProgress", &V::made_progress, use_default),
                     field("expectedOutcomeMet", &V::expected_outcome_met, use_default)};
  }
};
