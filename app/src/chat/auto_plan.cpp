/*
 * Reads the planner's JSON into a plan and turns its steps into ones that can run. Reading leaves
 * the values alone; normalising builds new steps and does not touch the plan.
 */
#include "chat/auto_plan.hpp"

#include "platform/ascii_text.hpp"
#include "records/cli_facts.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::chat {

Expected<AutoPlan> read_auto_plan(std::string_view text) { return records::read_json_text<AutoPlan>(text); }

std::vector<AutoPlanStep> normalize_auto_plan_steps(const std::vector<AutoPlanStep>& steps,
                                                    const std::string& user_request) {
  std::vector<AutoPlanStep> out;
  // Steps past the limit are dropped without an error: of six, the first four stay.
  for (std::size_t i = 0; i < steps.size() && i < kMaxAutoPlanSteps; ++i) {
    const AutoPlanStep& step = steps[i];
    // Counted from 1 in the original list, so a blank id on the second step becomes "step-2".
    const std::string position = std::to_string(i + 1);
    AutoPlanStep n;
    const std::string owner = ascii_lower(records::trim_unicode_whitespace(step.owner));
    // Taking the id from the facts means the owner is always a known CLI; " Claude " becomes
    // "claude".
    n.owner = records::cli_facts_or_fallback(owner).id;
    n.id = records::trim_unicode_whitespace(step.id);
    if (n.id.empty()) n.id = "step-" + position;
    n.title = records::trim_unicode_whitespace(step.title);
    if (n.title.empty()) n.title = "Step " + position;
    n.instruction = records::trim_unicode_whitespace(step.instruction);
    if (n.instruction.empty()) n.instruction = user_request;
    n.write = step.write;
    out.push_back(std::move(n));
  }
  return out;
}

}  // namespace quarrow::chat
