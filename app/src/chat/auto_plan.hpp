#pragma once
// The plan the planner answers in auto orchestration: a goal, a summary and
// its steps, read from the planner's reply exactly as written; the steps are
// normalised only afterwards.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::chat {

struct AutoPlanStep {
  std::string id;
  std::string owner;
  std::string title;
  std::string instruction;
  bool write = false;
  bool operator==(const AutoPlanStep&) const = default;
};

struct AutoPlan {
  std::string goal;
  std::optional<std::string> summary;
  std::vector<AutoPlanStep> steps;
  bool operator==(const AutoPlan&) const = default;
};

inline constexpr std::size_t kMaxAutoPlanSteps = 4;

// The plan's JSON text; only white space may follow it.
Expected<AutoPlan> read_auto_plan(std::string_view text);

// The steps that run: the first four, owner trimmed and lower-cased ("claude"
// and "gemini" kept, anything else "codex"), id, title and instruction trimmed
// with their fallbacks ("step-N", "Step N", the user's request).
std::vector<AutoPlanStep> normalize_auto_plan_steps(const std::vector<AutoPlanStep>& steps,
                                                    const std::string& user_request);

}  // namespace quarrow::chat

template <>
struct quarrow::records::Record<quarrow::chat::AutoPlanStep> {
  using T = quarrow::chat::AutoPlanStep;
  static constexpr std::string_view name = "AutoPlanStep";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id), field("owner", &T::owner), field("title", &T::title),
                     field("instruction", &T::instruction), field("write", &T::write, use_default)};
  }
};

template <>
struct quarrow::records::Record<quarrow::chat::AutoPlan> {
  using T = quarrow::chat::AutoPlan;
  static constexpr std::string_view name = "AutoPlan";
  static constexpr auto fields() {
    return FieldList{field("goal", &T::goal), field("summary", &T::summary),
                     field("steps", &T::steps, use_default)};
  }
};
