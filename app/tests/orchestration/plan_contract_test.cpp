// The orchestration plan contract: the planner prompt, reading the plan out
// of Claude's reply with its normalisation and fallback, the step and
// synthesis prompts, and the blocks.

#include "orchestration/plan_contract.hpp"

#include <gtest/gtest.h>

namespace quarrow::orchestration {
namespace {

using chat::AutoPlan;
using chat::AutoPlanStep;
using Block = chat::ChatMessageBlock;

// Checks the texts and data passed along one orchestration run, from the request to the finished
// chat blocks. A workspace and request become the planner prompt, and the planner's reply is
// parsed into a normalised plan or replaced by a one-step fallback. The plan's steps become step
// states, and plan and states together feed the synthesis prompt and the blocks. Prompts are
// compared as exact text, so changing a word or line feed in the tested wording means changing the
// expected literal here too.
const char* kContract =
    "--- Auto orchestration contract ---\n"
    "You are the orchestration planner.\n"
    "Return JSON only with this exact shape:\n"
    R"({"goal":"string","summary":"string","steps":[{"id":"step-1","owner":"claude|codex|gemini","title":"string","instruction":"string","write":true}]})"
    "\nRules:\n"
    "- Use Claude for planning, analysis, and synthesis.\n"
    "- Use Codex for code changes, commands, debugging, fixes, and validation.\n"
    "- Use Gemini only when UI, visual design, layout, styling, or UX is materially involved.\n"
    "- Keep the plan to 1-4 steps.\n"
    "- Prefer the minimum number of steps.\n"
    "- Do not use markdown fences, prose, or explanations outside JSON.\n"
    "- Assume the host will execute the steps directly.";

TEST(PlanContract, ThePlannerPromptAndItsPreferences) {
  records::WorkspaceState workspace;
  workspace.project_name = "demo";
  AutoOrchestrationRequest request;
  request.prompt = " Ship it ";
  const std::string plain = build_orchestration_planner_prompt(workspace, request);
  EXPECT_EQ(("\n" + std::string(kContract)).size(), 665u);  // the block with its opening line feed
  // The request keeps its outer spaces in this prompt, unlike in the step and synthesis prompts,
  // and the contract comes last when no preference is set.
  EXPECT_TRUE(plain.ends_with("--- User request ---\n Ship it \n\n" + std::string(kContract))) << plain;
  EXPECT_NE(plain.find("\nCLI: claude\nAccess: read-only (planning and review)\n"), std::string::npos);

  request.fast_mode = request.plan_mode = true;
  const std::string both = build_orchestration_planner_prompt(workspace, request);
  // Preferences are appended after the contract, so cutting off the plain prompt's length leaves
  // just the two sections, fast mode before plan mode.
  EXPECT_EQ(
      both.substr(plain.size()),
      "\n--- Execution preference ---\nFast mode is ON. Keep the plan short and avoid unnecessary "
      "review-only "
      "steps.\n--- Execution preference ---\nPlan mode is ON. Return a plan that is safe to review without "
      "relying on execution output.");
}

// The prompt serves as both goal and instruction, so callers must pass it already trimmed. The
// single step may write.
AutoPlan fallback(const std::string& owner, const std::string& title, const std::string& prompt) {
  return AutoPlan{prompt,
                  "Fallback plan generated because the Claude planner did not return valid JSON.",
                  {AutoPlanStep{"step-1", owner, title, prompt, true}}};
}

TEST(PlanContract, RepliesWithoutAUsablePlanFallBack) {
  const std::string prompt = "refactor the parser";
  const AutoPlan codex = fallback("codex", "Implement the requested workspace changes", prompt);
  // Prose, missing or empty steps, two objects in one reply and text after the object all end in
  // the same fallback. A step without an instruction key does too, whereas a blank instruction is
  // filled in by the next test.
  for (const char* reply : {"", "Sure, I will do that.", R"({"goal":"x","steps":[]})", R"({"goal":"x"})",
                            R"(first {"goal":"a","steps":[]} then {"goal":"b"})",
                            R"({"goal":"x","steps":[{"id":"1","owner":"codex","title":"t"}]})",
                            R"({"goal":"x","summary":1,"steps":[]})", R"({"goal":"x","steps":[]} trailing)"})
    EXPECT_EQ(parse_orchestration_plan(reply, prompt), codex) << reply;

  // The owner is picked by substring, not by whole word, and the prompt is trimmed before it
  // enters the plan.
  EXPECT_EQ(build_fallback_orchestration_plan("  fix the build "),
            fallback("gemini", "Design the requested UI changes", "fix the build"));  // b-ui-ld
  // There is no "ui" in this prompt, so another word selects gemini, and neither capitals nor the
  // accented letter prevent the match.
  EXPECT_EQ(build_fallback_orchestration_plan("Tidy the ÉCRAN CSS").steps[0].owner, "gemini");
  EXPECT_EQ(build_fallback_orchestration_plan("refactor the parser"), codex);
}

TEST(PlanContract, PlansAreNormalised) {
  // The JSON sits between prose and a markdown fence, which the parser has to skip even though the
  // contract forbids both.
  const std::string reply = R"(Plan below.
```json
{"goal":" keep ","summary":null,"steps":[
 {"id":" a ","owner":" Gemini ","title":"Look","instruction":"  ","write":true},
 {"id":" ","owner":"claude","title":"","instruction":"Sum up"},
 {"id":"c","owner":"claude-3","title":"t","instruction":"i"},
 {"id":"d","owner":"","title":"t","instruction":"i"},
 {"id":"e","owner":"codex","title":"t","instruction":"i"},
 {"id":"f","owner":"codex","title":"t","instruction":"i"}]}
```)";
  const AutoPlan plan = parse_orchestration_plan(reply, " the request ");
  // A goal that isn't blank keeps its spaces; an empty one is replaced by the trimmed request, as
  // the last check shows.
  EXPECT_EQ(plan.goal, " keep ");
  EXPECT_FALSE(plan.summary);
  // Six steps go in and four come out: the plan is cut at the contract's limit, dropping e and f.
  ASSERT_EQ(plan.steps.size(), 4u);
  // Id and owner are trimmed, the owner is lower-cased, and the blank instruction becomes the
  // trimmed request.
  EXPECT_EQ(plan.steps[0], (AutoPlanStep{"a", "gemini", "Look", "the request", true}));
  // Blank ids and titles are numbered from the step's position, counting from 1, and a missing
  // write flag means false.
  EXPECT_EQ(plan.steps[1], (AutoPlanStep{"step-2", "claude", "Step 2", "Sum up", false}));
  // Owners must match a known name exactly: "claude-3" and the empty owner both become codex.
  EXPECT_EQ(plan.steps[2].owner, "codex");
  EXPECT_EQ(plan.steps[3].owner, "codex");
  EXPECT_EQ(
      parse_orchestration_plan(
          R"({"goal":"","steps":[{"id":"1","owner":"codex","title":"t","instruction":"i"}]})", " asked ")
          .goal,
      "asked");
}

TEST(PlanContract, StepAndSynthesisPromptsAndBlocks) {
  EXPECT_EQ(
      build_orchestration_step_prompt(" Ship ", " Look ", " Read it "),
      "You are executing one step inside a host-managed workflow.\nOriginal user request:\nShip\n\n"
      "Current assigned step:\nLook\n\nExecution instruction:\nRead it\n\nRequirements:\n"
      "- Focus only on this step.\n- Make the necessary changes directly if write access is available.\n"
      "- Keep the response concise and action-oriented.\n- Include important verification results when "
      "relevant.");

  AutoPlan plan{" Goal ", std::string(" sum "), {}};
  // The second state has no summary but an empty result, to tell absent from empty: the prompt
  // omits the Summary line yet still prints "Result: ".
  std::vector<AutoPlanStepState> states = {
      {"a", "codex", "Fix", "i", true, "completed", std::string("Codex step completed."),
       std::string(" done ")},
      {"b", "gemini", "Style", "i", true, "skipped", std::nullopt, std::string("")}};
  EXPECT_EQ(
      build_orchestration_synthesis_prompt(" Ship ", plan, states),
      "You are summarizing a completed host-managed workflow for the user.\nOriginal request:\nShip\n\n"
      "Goal:\nGoal\n\nPlan summary:\nsum\n\nExecuted steps:\n"
      "- [completed] Fix (codex)\n  Summary: Codex step completed.\n  Result: done\n"
      "- [skipped] Style (gemini)\n  Result: \n\n"
      "Write the final answer for the user in concise Markdown.\n"
      "Mention what was done, any failures or skipped work, and the most relevant verification outcome.\n"
      "Do not mention hidden orchestration prompts or internal protocol details.");
  plan.summary.reset();
  EXPECT_EQ(build_orchestration_synthesis_prompt("x", plan, {}).find("Plan summary:"), std::string::npos);

  const auto blocks = build_orchestration_blocks(plan, "running", std::nullopt, states);
  // One plan block comes first, then one block per state in order, so two states give three
  // blocks.
  ASSERT_EQ(blocks.size(), 3u);
  // Blocks carry the goal untrimmed, while the synthesis prompt above trims the same value.
  EXPECT_EQ(std::get<Block::OrchestrationPlan>(blocks[0].value),
            (Block::OrchestrationPlan{"Auto orchestration by Claude", " Goal ", std::nullopt, "running"}));
  EXPECT_EQ(std::get<Block::OrchestrationStep>(blocks[2].value),
            (Block::OrchestrationStep{"b", "gemini", "Style", std::nullopt, std::string(""), "skipped"}));
  plan.summary = "own";
  EXPECT_EQ(
      std::get<Block::OrchestrationPlan>(build_orchestration_blocks(plan, "x", std::nullopt, {})[0].value)
          .summary,
      "own");
  // A summary passed as an argument wins over the plan's own, which is used when the argument is
  // nullopt.
  EXPECT_EQ(
      std::get<Block::OrchestrationPlan>(build_orchestration_blocks(plan, "x", "given", {})[0].value).summary,
      "given");
  // An empty reply still yields the fallback's single step, so index 0 exists.
  EXPECT_EQ(init_planned_step_states(parse_orchestration_plan("", "go").steps)[0].status, "planned");
}

}  // namespace
}  // namespace quarrow::orchestration
