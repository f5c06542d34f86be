/*
 * Judges one finished automation round and records the judgement as a chat message. A pause text
 * settles the verdict at once; otherwise the round's own CLI is run again in the round's workspace
 * with a validation prompt, and its reply is parsed as JSON and normalized. When the target, the
 * program, the run or the reply fails, a heuristic verdict takes the place of the judge's, so a
 * caller receives an outcome on each path. The verdict is then copied into a result, from which
 * the message body is built, so the copy has to come before the message is written.
 */
#include "automation/internal/judge_round.hpp"

#include "automation/acceptance_fallback.hpp"
#include "automation/internal/round_workspace.hpp"
#include "automation/internal/run_chat_records.hpp"
#include "automation/internal/vocabularies.hpp"
#include "automation/policy_pause.hpp"
#include "automation/text_rules.hpp"
#include "catalog/permission_modes.hpp"
#include "core/app_state_ops.hpp"
#include "platform/ascii_text.hpp"
#include "platform/ids.hpp"
#include "process/captured_run.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/json_block.hpp"
#include "runtimes/silent_cli.hpp"
#include "runtimes/transport_session.hpp"
#include "runtimes/workspace_context_prompt.hpp"
#include "storage/message_store.hpp"
#include "storage/store_answers.hpp"

namespace quarrow::automation {
namespace {

using records::trim_unicode_whitespace;

// Caps missing checks and verification steps separately, so a verdict can carry up to eight of
// each.
constexpr std::size_t kVerdictListLimit = 8;
constexpr std::size_t kPromptOutputLimit = 4000;
constexpr const char* kRuntimeUnavailable =
    "Validation runtime unavailable. Fallback heuristic inspected the latest execution output.";

// Strips a run of adjacent markers, so "--x" becomes "x". A space ends the run: "- - x" comes back
// as " - x", and the caller has to trim what is left. The prefix lengths are UTF-8 byte counts,
// three for U+2022 and two for U+00B7; a wrong count would split a character.
std::string_view strip_list_markers(std::string_view line) {
  for (;;) {
    if (line.starts_with("-") || line.starts_with("*")) {
      line.remove_prefix(1);
    } else if (line.starts_with("\u2022") || line.starts_with("\u00b7")) {
      line.remove_prefix(line.starts_with("\u2022") ? 3 : 2);
    } else {
      return line;
    }
  }
}

// Flattens the round's output to one prompt line before cutting it, so the limit applies to
// trimmed text and surrounding blank space doesn't use it up. The ellipsis is added only when the
// cut really shortened the text, which the byte sizes show.
std::string prompt_output_text(const std::string& content) {
  std::string flat = content;
  for (char& c : flat)
    if (c == '\n') c = ' ';
  flat = trim_unicode_whitespace(flat);
  std::string cut = process::truncate_chars(flat, kPromptOutputLimit);
  if (cut.size() < flat.size()) cut += "\u2026";
  return cut;
}

// An absent decision compares unequal to each word, so it gets the last label, as an unknown word
// does.
std::string decision_label(const std::optional<std::string>& decision) {
  if (decision == "pass") return "验收通过";
  if (decision == "fail_with_feedback") return "验收未通过";
  if (decision == "blocked") return "验收阻塞";
  return "验收待确认";
}

std::string bullet_lines(const std::vector<std::string>& items) {
  std::vector<std::string> lines;
  for (const auto& item : items) lines.push_back("- " + item);
  return join_texts(lines, "\n");
}

bool not_blank(const std::optional<std::string>& text) {
  return text && !records::trim_unicode_whitespace_view(*text).empty();
}

// Gives nothing both when the reply holds no JSON block and when the block doesn't parse as a
// verdict. The caller treats the two alike and falls back to the heuristic.
std::optional<AutomationValidationResponse> read_verdict(std::string_view reply) {
  auto json = runtimes::extract_json_block(reply);
  if (!json) return std::nullopt;
  auto parsed = parse_automation_validation_response(*json);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Appends the judgement to the goal's chat session. This is best effort: without a session nothing
// is written, and a refused append is only logged, so the outcome returned by run_judge_round
// stays the same either way.
void write_validation_message(const RunEngineContext& context, const AutomationRun& run,
                              const AutomationGoal& goal, const std::string& cli_id,
                              const JudgeOutcome& judged) {
  auto session = load_or_create_goal_session(context.storage, run, goal);
  if (!session) return;
  const std::string body = validation_message_body(judged.result, judged.raw_text, judged.fallback);
  const std::string& decision = judged.verdict.decision;
  storage::PersistedChatMessage message;
  message.id = make_id("auto-validation");
  message.role = "assistant";
  message.cli_id = cli_id;
  message.automation_run_id = run.id;
  message.workflow_run_id = run.workflow_run_id;
  message.workflow_node_id = run.workflow_node_id;
  message.timestamp = core::format_local_timestamp();
  message.content = body;
  message.raw_content = body;
  message.content_format = "plain";
  message.transport_kind = runtimes::transport_kind_for_cli(cli_id);
  // The status block takes its level and text from the decision, and a word other than "pass" or
  // "blocked" shows as an error. The text block repeats the body that `content` holds.
  message.blocks =
      storage::BlockList{chat::ChatMessageBlock::Status{.level = decision == "pass"      ? "success"
                                                                 : decision == "blocked" ? "warning"
                                                                                         : "error",
                                                        .text = decision == "pass"      ? "验收通过"
                                                                : decision == "blocked" ? "验收阻塞"
                                                                                        : "验收未通过"},
                         chat::ChatMessageBlock::Text{.text = body, .format = "plain"}};
  storage::MessageSessionSeed seed{.terminal_tab_id = goal.synthetic_terminal_tab_id,
                                   .session = std::move(*session),
                                   .messages = {std::move(message)}};
  storage::logged_refusal("the judge's message",
                          storage::append_message_seeds(context.storage, {std::move(seed)}));
}

}  // namespace

// Splits on line feeds and cleans each line: "- a\r\n* b" gives "a" and "b". Blank lines stay in
// the list as empty strings, and an empty text gives one empty string, so callers need a later
// step to filter them.
std::vector<std::string> clean_list_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (;;) {
    // On the last line `end` is npos, so substr takes the whole rest and the loop returns before
    // `end + 1` could wrap around.
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = strip_list_markers(records::trim_unicode_whitespace_view(line));
    lines.push_back(trim_unicode_whitespace(line));
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

// Duplicates go before the cut, so a repeated item can't push a distinct one past the limit. The
// items that come first are kept.
std::vector<std::string> normalize_verdict_list(std::vector<std::string> items, std::size_t limit) {
  std::vector<std::string> kept = dedupe_text_items(std::move(items));
  if (kept.size() > limit) kept.resize(limit);
  return kept;
}

// Brings a parsed verdict into the form the rest of the code relies on: one of three decision
// words, bounded lists and filled-in texts. Feedback and verification steps can each be derived
// from the other, and the order matters: feedback is trimmed and blanked first, so that blank
// feedback counts as absent in both derivations.
AutomationValidationResponse normalize_judge_verdict(AutomationValidationResponse verdict) {
  if (verdict.feedback) {
    verdict.feedback = trim_unicode_whitespace(*verdict.feedback);
    if (verdict.feedback->empty()) verdict.feedback.reset();
  }
  verdict.missing_checks = normalize_verdict_list(std::move(verdict.missing_checks), kVerdictListLimit);
  verdict.verification_steps =
      normalize_verdict_list(std::move(verdict.verification_steps), kVerdictListLimit);
  // Without steps, the feedback is split at line ends and at both semicolon forms: "run tests; fix
  // lint" gives the steps "run tests" and "fix lint". The split works on a copy, so the feedback
  // keeps its own wording.
  if (verdict.verification_steps.empty() && verdict.feedback) {
    std::string text = *verdict.feedback;
    // The pair is replaced before the lone carriage return; the other way round, each CRLF would
    // become two line feeds and leave a blank line between steps.
    replace_all(text, "\r\n", "\n");
    replace_all(text, "\r", "\n");
    replace_all(text, "；", "\n");
    replace_all(text, ";", "\n");
    verdict.verification_steps = normalize_verdict_list(clean_list_lines(text), kVerdictListLimit);
  }
  // Case and outer blanks are forgiven, so " PASS " counts as "pass". Any other word, an empty one
  // included, becomes "fail_with_feedback", so an unclear decision is never taken as acceptance.
  const std::string decision = ascii_lower(trim_unicode_whitespace(verdict.decision));
  verdict.decision = decision == "pass" || decision == "blocked" ? decision : "fail_with_feedback";
  verdict.reason = trimmed_or_default(verdict.reason, "未提供验收判定理由。");
  // The reverse derivation, reached only when the judge gave steps but no feedback. It can't undo
  // the split above, because that one needs feedback to be present.
  if (!verdict.feedback && !verdict.verification_steps.empty())
    verdict.feedback = join_texts(verdict.verification_steps, "\n");
  verdict.evidence_summary = trimmed_or_default(verdict.evidence_summary, "未提供验收依据摘要。");
  return verdict;
}

// Builds the judge's prompt as a list of lines joined by line feeds. The reply goes through
// read_verdict, so the JSON keys and decision words asked for here have to stay in step with the
// parser and with normalize_judge_verdict. The rule limits are only told to the judge as text;
// nothing here enforces them. Goal and expected outcome go in unshortened, while the CLI output is
// flattened and cut, and a missing exit code is written as "null".
std::string build_judge_prompt(const AutomationRun& run, const AutomationGoal& goal, std::uint64_t round,
                               const std::string& cli_id, const GoalRoundOutcome& outcome) {
  const AutomationGoalRuleConfig& rules = goal.rule_config;
  const std::vector<std::string> lines{
      "You are validating whether an unattended CLI automation round delivered the expected outcome inside "
      "Quarrow.",
      "Return JSON only with this exact shape:",
      R"({"decision":"pass|fail_with_feedback|blocked","reason":"string","feedback":"string|null","evidenceSummary":"string","missingChecks":["string"],"verificationSteps":["string"],"madeProgress":true,"expectedOutcomeMet":false})",
      "",
      "Project: " + run.project_name,
      "Goal title: " + goal.title,
      "Goal:",
      goal.goal,
      "",
      "Expected outcome:",
      goal.expected_outcome,
      "",
      "Validation contract:",
      "- Use the same CLI family that executed this round: " + cli_id,
      "- You may inspect the workspace and run safe read-only verification commands.",
      "- Do not modify files.",
      "- If the expected outcome is met, return pass.",
      "- If the expected outcome is not met but unattended iteration can continue, return "
      "fail_with_feedback.",
      "- If human attention or a policy boundary should stop execution, return blocked.",
      "- reason must explain the acceptance decision in one concrete sentence.",
      "- reason must mention the specific expected-outcome item(s) that were satisfied or are still missing.",
      "- Avoid generic wording such as 'enough evidence was found' without naming what was verified.",
      "- feedback must summarize the next corrective move in one sentence.",
      "- evidenceSummary must summarize the concrete evidence you used.",
      "- missingChecks must list the unmet expected-outcome items. Return [] when none are missing.",
      "- verificationSteps must list the exact checks or follow-up actions required next. Return [] when not "
      "needed.",
      "",
      "Rule profile:",
      std::string("- safe checks: ") + (rules.allow_safe_checks ? "true" : "false"),
      "- max rounds per goal: " + std::to_string(rules.max_rounds_per_goal),
      "- max consecutive failures: " + std::to_string(rules.max_consecutive_failures),
      "- max no-progress rounds: " + std::to_string(rules.max_no_progress_rounds),
      "",
      "Current round: " + std::to_string(round),
      "Exit code: " + (outcome.exit_code ? std::to_string(*outcome.exit_code) : std::string("null")),
      "",
      "Latest CLI output:",
      prompt_output_text(outcome.content),
      "",
      "Apply a strict delivery check against the expected outcome instead of judging style or effort.",
      "madeProgress should be false only if this round did not materially advance the goal."};
  return join_texts(lines, "\n");
}

// Copies the verdict field by field and leaves it intact, since JudgeOutcome carries both forms. A
// field added to the verdict has to be added here too, or the message and other readers of the
// result won't see it.
AutomationValidationResult validation_result_of(const AutomationValidationResponse& verdict) {
  return AutomationValidationResult{.decision = verdict.decision,
                                    .reason = verdict.reason,
                                    .feedback = verdict.feedback,
                                    .evidence_summary = verdict.evidence_summary,
                                    .missing_checks = verdict.missing_checks,
                                    .verification_steps = verdict.verification_steps,
                                    .made_progress = verdict.made_progress,
                                    .expected_outcome_met = verdict.expected_outcome_met};
}

// Collects the sections that have content and joins them with a blank line, so an absent section
// leaves no gap or empty heading. Only the decision line is always there.
std::string validation_message_body(const AutomationValidationResult& result, std::string_view raw_text,
                                    bool fallback) {
  std::vector<std::string> parts{"验收结论：" + decision_label(result.decision)};
  if (not_blank(result.reason)) parts.push_back("原因：" + trim_unicode_whitespace(*result.reason));
  if (!result.missing_checks.empty()) parts.push_back("未满足项：\n" + bullet_lines(result.missing_checks));
  // Steps take precedence over feedback under the same heading. Normalization often derives one
  // from the other, so printing both would repeat the advice.
  if (!result.verification_steps.empty()) {
    parts.push_back("下一轮建议：\n" + bullet_lines(result.verification_steps));
  } else if (not_blank(result.feedback)) {
    parts.push_back("下一轮建议：" + trim_unicode_whitespace(*result.feedback));
  }
  if (not_blank(result.evidence_summary))
    parts.push_back("判定依据：\n" + trim_unicode_whitespace(*result.evidence_summary));
  // The heading tells a fallback's raw text from a judge's reply. In a fallback that text may be
  // an error message instead of CLI output. After a policy pause it is empty and the section is
  // left out.
  if (!records::trim_unicode_whitespace_view(raw_text).empty())
    parts.push_back(std::string(fallback ? "验收原始输出（回退模式）" : "验收原始输出") + "：\n" +
                    trim_unicode_whitespace(raw_text));
  return join_texts(parts, "\n\n");
}

// Picks the verdict by the first case that applies: pause text, no run target, no detected
// program, a failed CLI run, an unreadable reply, and last a parsed verdict. Only the parsed
// verdict goes through normalize_judge_verdict.
JudgeOutcome run_judge_round(const RunEngineContext& context, const AutomationRun& run,
                             const AutomationGoal& goal, std::uint64_t round, const std::string& cli_id,
                             const GoalRoundOutcome& outcome, const std::optional<std::string>& pause_text) {
  JudgeOutcome judged;
  if (pause_text) {
    judged.verdict = policy_pause_verdict(*pause_text, outcome);
  } else {
    // `inspected` is the text the heuristic reads and `raw` the text shown in the message. They
    // differ when the judge never answered: the heuristic then reads the round's own output while
    // the message shows why there was no judge.
    auto fall_back = [&](std::string_view inspected, std::string raw) {
      judged.verdict = analyze_acceptance_fallback(goal.expected_outcome, inspected, outcome.exit_code);
      judged.raw_text = std::move(raw);
      judged.fallback = true;
    };
    // The judge reads the workspace the round worked in, on its target.
    auto target = run_target_of(context, run);
    // State and program are looked up only once the step before has succeeded, so `*target` is
    // never read on an error. The checks below keep that order, and a target error is reported in
    // its own words.
    const std::optional<records::AppStateDto> state =
        target ? std::optional(round_state_copy(context, run, *target)) : std::nullopt;
    const auto program = state ? detected_cli_program(*state, cli_id, *target) : std::nullopt;
    if (!target) {
      fall_back(outcome.content, target.error());
    } else if (!program) {
      fall_back(outcome.content, kRuntimeUnavailable);
    } else {
      // The judge's session is built fresh, in plan mode and with the run's permission profile
      // translated for this CLI. The prompt's ban on changing files therefore isn't the only
      // setting that steers the judge.
      core::AcpSession session;
      session.plan_mode = true;
      session.permission_mode[cli_id] =
          catalog::cli_mode_for_permission_profile(run.permission_profile, cli_id, false);
      // `held` has to outlive the CLI call, which is given its turn. It is released at the end of
      // this branch, once the reply has been read.
      const HeldRoundTurn held(context, run.id, goal.synthetic_terminal_tab_id, "judge");
      const auto& turn = held.turn();
      const std::string prompt = runtimes::build_workspace_context_prompt(
          state->workspace, cli_id, build_judge_prompt(run, goal, round, cli_id, outcome), false);
      auto ran = runtimes::run_silent_cli({.target = *target,
                                           .cli_id = cli_id,
                                           .program = *program,
                                           .prompt = prompt,
                                           .overrides = session,
                                           .time_limit_ms = round_time_limit_ms(context),
                                           .turn = turn});
      if (!ran) {
        fall_back(outcome.content, ran.error());
      } else {
        // The reply is what the CLI printed on standard output, else on
        // standard error.
        const std::string reply = !records::trim_unicode_whitespace_view(ran->final_text).empty()
                                      ? ran->final_text
                                      : ran->combined_output;
        if (auto verdict = read_verdict(reply)) {
          judged.verdict = normalize_judge_verdict(std::move(*verdict));
          judged.raw_text = reply;
        } else {
          // The judge did answer, only not in a readable form, so the heuristic inspects this
          // reply and not the round's output.
          fall_back(reply, reply);
        }
      }
    }
  }
  // Runs for every path above. The message reads both the result and the verdict, so it can be
  // written only after this copy.
  judged.result = validation_result_of(judged.verdict);
  write_validation_message(context, run, goal, cli_id, judged);
  return judged;
}

}  // namespace quarrow::automation
