#pragma once
// The contract around Claude's two calls in an auto orchestration: the prompt
// that asks for a plan, reading the plan out of the reply (or the one-step
// fallback), the run state of each step, the step and synthesis prompts, and
// the blocks that show the plan and its steps in the assistant message. Pure
// functions; the automation engine's orchestrated rounds use them too.

#include <optional>
#include <string>
#include <vector>

#include "chat/auto_plan.hpp"
#include "chat/chat_message_block.hpp"
#include "orchestration/orchestration_request.hpp"
#include "records/app_state_records.hpp"

namespace quarrow::orchestration {

struct AutoPlanStepState {
  std::string id;
  std::string owner;
  std::string title;
  std::string instruction;
  bool write = false;
  std::string status;  // "planned", "running", "skipped", "failed", "completed", "cancelled"
  std::optional<std::string> summary;
  std::optional<std::string> result;
};

std::string build_orchestration_planner_prompt(const records::WorkspaceState& workspace,
                                               const AutoOrchestrationRequest& request);

// The normalised plan of the reply (one to four steps), else the fallback plan.
chat::AutoPlan parse_orchestration_plan(const std::string& reply, const std::string& user_prompt);

// One step, Gemini for a prompt about UI or design, else Codex; it may write.
chat::AutoPlan build_fallback_orchestration_plan(const std::string& user_prompt);

std::vector<AutoPlanStepState> init_planned_step_states(const std::vector<chat::AutoPlanStep>& steps);

std::string build_orchestration_step_prompt(const std::string& user_prompt, const std::string& title,
                                            const std::string& instruction);

std::string build_orchestration_synthesis_prompt(const std::string& user_prompt, const chat::AutoPlan& plan,
                                                 const std::vector<AutoPlanStepState>& states);

// The plan block (the given status and summary, else the plan's summary),
// then one step block per state.
std::vector<chat::ChatMessageBlock> build_orchestration_blocks(const chat::AutoPlan& plan,
                                                               const std::string& status,
                                                               const std::optional<std::string>& summary,
                                                               const std::vector<AutoPlanStepState>& states);

}  // namespace quarrow::orchestration
