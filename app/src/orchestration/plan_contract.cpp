/*
 * Holds the texts and conversions between the user's prompt, Claude's plan and the final answer.
 * The planner prompt asks for JSON, the parser turns the reply into a plan or falls back to a
 * single step, and the plan's steps become states that the run updates. Those states then feed
 * both the synthesis prompt and the blocks shown in the message. Nothing here starts a CLI or
 * keeps data between calls.
 */
#include "orchestration/plan_contract.hpp"

#include "platform/ascii_text.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/json_block.hpp"
#include "runtimes/workspace_context_prompt.hpp"

namespace quarrow::orchestration {

namespace {

using records::trim_unicode_whitespace;

constexpr const char* kFallbackSummary =
    "Fallback plan generated because the Claude planner did not return valid JSON.";

}  // namespace

// The contract follows the workspace context and the user's prompt. The owner names in it are the
// ids by which the run looks up agent cards and drivers, so a name added here needs both, or its
// step fails.
std::string build_orchestration_planner_prompt(const records::WorkspaceState& workspace,
                                               const AutoOrchestrationRequest& request) {
  std::string prompt = runtimes::build_workspace_context_prompt(workspace, "claude", request.prompt, false);
  prompt +=
      "\n\n--- Auto orchestration contract ---\n"
      "You are the orchestration planner.\n"
      "Return JSON only with this exact shape:\n"
      R"({"goal":"string","summary":"string","steps":[{"id":"step-1","owner":"claude|codex|gemini","title":"string","instruction":"string","write":true}]})"
      "\n"
      "Rules:\n"
      "- Use Claude for planning, analysis, and synthesis.\n"
      "- Use Codex for code changes, commands, debugging, fixes, and validation.\n"
      "- Use Gemini only when UI, visual design, layout, styling, or UX is materially involved.\n"
      "- Keep the plan to 1-4 steps.\n"
      "- Prefer the minimum number of steps.\n"
      "- Do not use markdown fences, prose, or explanations outside JSON.\n"
      "- Assume the host will execute the steps directly.";
  if (request.fast_mode)
    prompt +=
        "\n--- Execution preference ---\n"
        "Fast mode is ON. Keep the plan short and avoid unnecessary review-only steps.";
  if (request.plan_mode)
    prompt +=
        "\n--- Execution preference ---\n"
        "Plan mode is ON. Return a plan that is safe to review without relying on execution output.";
  return prompt;
}

// Makes a plan without Claude's help, with the whole prompt as the instruction of one step, so the
// turn can go on when the planner gave nothing usable.
chat::AutoPlan build_fallback_orchestration_plan(const std::string& user_prompt) {
  const std::string lowered = ascii_lower(user_prompt);
  bool design = false;
  // One hit anywhere in the lowercased prompt is enough: "Tidy the CSS" goes to gemini, "Rename
  // the parser" to codex.
  for (const char* word : {"ui", "design", "layout", "visual", "spacing", "typography", "css", "frontend"})
    if (lowered.find(word) != std::string::npos) {
      design = true;
      break;
    }
  const std::string trimmed = trim_unicode_whitespace(user_prompt);
  chat::AutoPlanStep step;
  step.id = "step-1";
  step.owner = design ? "gemini" : "codex";
  step.title = design ? "Design the requested UI changes" : "Implement the requested workspace changes";
  step.instruction = trimmed;
  // Allows changes, which makes the run turn plan mode off for this step.
  step.write = true;
  return chat::AutoPlan{trimmed, std::string(kFallbackSummary), {step}};
}

// Falls back at three points: no JSON block in the reply, a block that cannot be read as a plan,
// or no steps left after normalizing. Callers therefore always get at least one step.
chat::AutoPlan parse_orchestration_plan(const std::string& reply, const std::string& user_prompt) {
  const auto text = runtimes::extract_json_block(reply);
  if (!text) return build_fallback_orchestration_plan(user_prompt);
  auto read = chat::read_auto_plan(*text);
  if (!read) return build_fallback_orchestration_plan(user_prompt);
  const std::string trimmed = trim_unicode_whitespace(user_prompt);
  chat::AutoPlan plan;
  // A goal of "  " is replaced by the trimmed prompt; one with text is taken as written, outer
  // spaces included.
  plan.goal = records::trim_unicode_whitespace_view(read->goal).empty() ? trimmed : read->goal;
  plan.summary = read->summary;
  plan.steps = chat::normalize_auto_plan_steps(read->steps, trimmed);
  // Looks at the normalized list, since that is the one the run will carry out.
  if (plan.steps.empty()) return build_fallback_orchestration_plan(user_prompt);
  return plan;
}

// Gives one state per step in plan order, starting as "planned". Summary and result stay empty
// until the run marks the step.
std::vector<AutoPlanStepState> init_planned_step_states(const std::vector<chat::AutoPlanStep>& steps) {
  std::vector<AutoPlanStepState> states;
  for (const auto& step : steps)
    states.push_back({step.id, step.owner, step.title, step.instruction, step.write, "planned", {}, {}});
  return states;
}

// The step's CLI is told the original request, its title and its instruction, but not what earlier
// steps answered. What a step needs to know must be in its instruction or in the workspace.
std::string build_orchestration_step_prompt(const std::string& user_prompt, const std::string& title,
                                            const std::string& instruction) {
  return "You are executing one step inside a host-managed workflow.\nOriginal user request:\n" +
         trim_unicode_whitespace(user_prompt) + "\n\nCurrent assigned step:\n" +
         trim_unicode_whitespace(title) + "\n\nExecution instruction:\n" +
         trim_unicode_whitespace(instruction) +
         "\n\nRequirements:\n"
         "- Focus only on this step.\n"
         "- Make the necessary changes directly if write access is available.\n"
         "- Keep the response concise and action-oriented.\n"
         "- Include important verification results when relevant.";
}

// Reports each step with the status it ended in, so failed and skipped ones are listed under the
// same heading as completed ones.
std::string build_orchestration_synthesis_prompt(const std::string& user_prompt, const chat::AutoPlan& plan,
                                                 const std::vector<AutoPlanStepState>& states) {
  std::vector<std::string> pieces;
  pieces.push_back(
      "You are summarizing a completed host-managed workflow for the user.\nOriginal request:\n" +
      trim_unicode_whitespace(user_prompt) + "\n\nGoal:\n" + trim_unicode_whitespace(plan.goal) + "\n");
  if (plan.summary) pieces.push_back("Plan summary:\n" + trim_unicode_whitespace(*plan.summary) + "\n");
  pieces.push_back("Executed steps:");
  for (const auto& state : states) {
    // A step whose CLI was missing reads "- [failed] title (codex)", then "  Summary: CLI runtime
    // is unavailable." and "  Result: codex CLI not found".
    pieces.push_back("- [" + state.status + "] " + state.title + " (" + state.owner + ")");
    if (state.summary) pieces.push_back("  Summary: " + trim_unicode_whitespace(*state.summary));
    if (state.result) pieces.push_back("  Result: " + trim_unicode_whitespace(*state.result));
  }
  pieces.push_back(
      "\nWrite the final answer for the user in concise Markdown.\n"
      "Mention what was done, any failures or skipped work, and the most relevant verification outcome.\n"
      "Do not mention hidden orchestration prompts or internal protocol details.");
  std::string out;
  // Pieces are joined by one line break, so a piece that ends in its own, like the goal, is
  // followed by an empty line.
  for (std::size_t i = 0; i < pieces.size(); ++i) out += (i ? "\n" : "") + pieces[i];
  return out;
}

// The plan block comes first, then a block per step in plan order; three steps give four blocks. A
// summary passed in wins over the plan's own, which is shown when none is given.
std::vector<chat::ChatMessageBlock> build_orchestration_blocks(const chat::AutoPlan& plan,
                                                               const std::string& status,
                                                               const std::optional<std::string>& summary,
                                                               const std::vector<AutoPlanStepState>& states) {
  using Block = chat::ChatMessageBlock;
  std::vector<Block> blocks;
  blocks.push_back(Block{Block::OrchestrationPlan{"Auto orchestration by Claude", plan.goal,
                                                  summary ? summary : plan.summary, status}});
  for (const auto& state : states)
    blocks.push_back(Block{Block::OrchestrationStep{state.id, state.owner, state.title, state.summary,
                                                    state.result, state.status}});
  return blocks;
}

}  // namespace quarrow::orchestration
