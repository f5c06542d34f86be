/*
 * Turns the common turn request into the run each CLI expects, and keeps the table of rows through
 * which callers reach those runs. A caller finds a row by id and calls through its function
 * pointers: run_turn copies the request into the CLI's own request type, starts that CLI's runner
 * and hands back its outcome. The one-shot builders only put arguments together and start nothing.
 * The table is the one piece of shared state; its mutex guards lookups and additions, and rows are
 * added but not removed, so a found row stays valid.
 */
#include "runtimes/cli_driver.hpp"

#include <deque>
#include <mutex>

#include "catalog/permission_modes.hpp"
#include "catalog/skill_mentions.hpp"
#include "catalog/skills_catalog.hpp"
#include "runtimes/claude_turn.hpp"
#include "runtimes/codex_turn.hpp"
#include "runtimes/gemini_turn.hpp"
#include "runtimes/internal/claude_tool_blocks.hpp"
#include "runtimes/internal/codex_goal_exchange.hpp"
#include "runtimes/internal/codex_skills_listing.hpp"
#include "runtimes/internal/gemini_acp_exchange.hpp"

namespace quarrow::runtimes {

namespace {

// A null value adds nothing, which leaves the choice to the CLI. An empty string is still passed,
// as the flag followed by an empty argument.
void add_option(std::vector<std::string>& args, const char* flag, const std::string* value) {
  if (!value) return;
  args.push_back(flag);
  args.push_back(*value);
}

// What the Claude and the Gemini runners both take.
void copy_cli_inputs(CliTurnInputs& inputs, const TurnRequest& turn) {
  // The target is not copied here because each caller sets it while creating its request. The
  // callers also fill in the limit and the leading blocks.
  inputs.app = turn.app;
  inputs.program = turn.program;
  inputs.prompt = turn.prompt;
  inputs.image_attachments = turn.image_attachments;
  inputs.session_options = turn.session_options;
  inputs.previous_session = turn.previous_session;
  inputs.recent_turns = turn.recent_turns;
  inputs.terminal_tab_id = turn.terminal_tab_id;
  inputs.message_id = turn.message_id;
  inputs.write_mode = turn.write_mode;
  inputs.active_turn = turn.active_turn;
  inputs.approval_decider = turn.approvals.rule();
}

// `partial` counts only when the run failed: it then gives the streamed text and blocks, the exit
// code and the thread id, which becomes the failure's session id. On success it is dropped and
// everything comes from `ran`.
CliTurnOutcome codex_turn_outcome(Expected<CodexTurnResult> ran, CodexTurnPartial partial) {
  if (!ran) {
    CliTurnFailure failure{ran.error(), std::move(partial.text), std::move(partial.blocks)};
    failure.ended_early = partial.ended_early;
    failure.exit_code = partial.exit_code;
    failure.session_id = std::move(partial.thread_id);
    return failure;
  }
  CliTurnResult result;
  result.transport_session = std::move(ran->transport_session);
  result.usage = ran->usage;
  result.content = std::move(ran->content);
  result.content_format = std::move(ran->content_format);
  result.raw_output = std::move(ran->raw_content);
  result.blocks = std::move(ran->blocks);
  result.exit_code = ran->exit_code;
  return result;
}

// What a Codex chat turn and a goal command both take.
template <class Request>
void copy_codex_inputs(Request& request, const TurnRequest& turn) {
  // The two request types are matched by field name alone, so renaming a field in one of them
  // stops this template compiling for that type.
  request.app = turn.app;
  request.codex_path = turn.program;
  request.session = turn.session_options;
  request.previous_transport = turn.previous_session;
  request.terminal_tab_id = turn.terminal_tab_id;
  request.message_id = turn.message_id;
  request.write_mode = turn.write_mode;
  request.approvals = turn.approvals.codex();
  request.recent_turns = turn.recent_turns;
}

CliTurnOutcome run_codex(const TurnRequest& turn) {
  CodexTurnRequest request{.target = turn.target};
  copy_codex_inputs(request, turn);
  request.prompt = turn.prompt;
  request.image_paths = turn.image_attachments;
  request.skills = turn.skills;
  request.earlier_blocks = turn.leading_blocks;
  request.active_turn = turn.active_turn;
  request.approval_decider = turn.approvals.rule();
  if (turn.ask_before_commands) request.approval_policy = "untrusted";
  CodexTurnPartial partial;
  // The runner fills `partial` through the pointer, so it may be moved from only after the call
  // has returned. Joined into one expression, the two arguments would have no fixed order and the
  // move could come first.
  auto ran = run_codex_turn(std::move(request), &partial);
  return codex_turn_outcome(std::move(ran), std::move(partial));
}

CliTurnOutcome run_claude(const TurnRequest& turn) {
  ClaudeTurnRequest request{{.target = turn.target}};
  copy_cli_inputs(request, turn);
  // The common limit becomes an idle limit here, while run_gemini passes the same number on as a
  // time limit.
  request.idle_limit_ms = turn.time_limit_ms;
  request.leading_blocks = turn.leading_blocks;
  request.keeps_session = turn.keeps_session;
  request.approval_rules = turn.approvals.claude_rules();
  request.pending_approvals = turn.approvals.claude_pending();
  return run_claude_turn_with_fallback(request);
}

CliTurnOutcome run_gemini(const TurnRequest& turn) {
  GeminiTurnRequest request{{.target = turn.target}};
  copy_cli_inputs(request, turn);
  request.time_limit_ms = turn.time_limit_ms;
  request.leading_blocks = turn.leading_blocks;
  request.approvals = turn.approvals.gemini();
  return run_gemini_turn(std::move(request));
}

// With mode "read-only", model "m" and prompt "hi" this gives: --ask-for-approval never exec
// --skip-git-repo-check --sandbox read-only --color never --model m hi. Without a prompt,
// --ephemeral comes before the model and the line ends in "-", which makes Codex read the prompt
// from standard input.
std::vector<std::string> codex_one_shot(const OneShotLine& line) {
  std::vector<std::string> args = {"--ask-for-approval", "never",   "exec",    "--skip-git-repo-check",
                                   "--sandbox",          line.mode, "--color", "never"};
  if (!line.prompt) args.push_back("--ephemeral");
  add_option(args, "--model", line.model);
  if (line.prompt) {
    args.push_back(*line.prompt);
  } else {
    // Without a file (a run on a host), the last message is read from standard output.
    if (line.last_message_path && !line.last_message_path->empty())
      args.insert(args.end(), {"--output-last-message", *line.last_message_path});
    args.push_back("-");
  }
  return args;
}

std::vector<std::string> claude_one_shot(const OneShotLine& line) {
  std::vector<std::string> args = {"-p"};
  // The prompt has to follow "-p" directly, ahead of the other options. Without one, "-p" stays,
  // so the CLI still answers once and exits, taking its prompt from standard input.
  if (line.prompt) {
    args.push_back(*line.prompt);
  } else {
    args.push_back("--no-session-persistence");
  }
  args.insert(args.end(), {"--output-format", "text", "--permission-mode", line.mode});
  add_option(args, "--model", line.model);
  add_option(args, "--effort", line.effort);
  return args;
}

std::vector<std::string> gemini_one_shot(const OneShotLine& line) {
  std::vector<std::string> args;
  // Unlike the Claude line, "-p" goes in only together with a prompt, because here the flag takes
  // the prompt as its value.
  if (line.prompt) args = {"-p", *line.prompt};
  args.insert(args.end(), {"--output-format", "text", "--approval-mode", line.mode});
  add_option(args, "-m", line.model);
  return args;
}

SkillMention codex_skill_mention(EventSink* app, const std::string& program, const process::RunTarget& target,
                                 const std::string& prompt) {
  SkillMention out{prompt, {}, {}};
  const auto mention = catalog::parse_skill_mention(prompt);
  // Returning here spares a prompt without a mention the cost of listing the skills.
  if (!mention) return out;
  auto listed = list_codex_skills_on_target(app, program, target);
  // The CLI's own listing comes first; if it fails, its error is dropped and the catalog's list
  // for the same target is used.
  const std::vector<catalog::CliSkillItem> skills =
      listed ? *listed : catalog::list_codex_skills(target.where());
  // The prompt is shortened only once the skill is found, so a mention of an unknown skill reaches
  // Codex as it was typed. `skill` points into `skills`, hence the copy.
  if (const auto* skill = catalog::find_mentioned_skill(skills, mention->name)) {
    out.skills.push_back(*skill);
    out.prompt = mention->rest;
  }
  return out;
}

// The unnamed parameters are there to fit the row's function pointer. The skill travels as a
// command prefix, with `skills` left empty: a skill named "review" gives "/review ", the trailing
// space parting it from the prompt.
SkillMention claude_skill_mention(EventSink*, const std::string&, const process::RunTarget& target,
                                  const std::string& prompt) {
  auto resolved = catalog::resolve_claude_skill_mention(target.where(), prompt);
  SkillMention out{std::move(resolved.prompt), {}, {}};
  if (resolved.skill) out.command_prefix = "/" + resolved.skill->name + " ";
  return out;
}

std::string codex_failed_mode(const TurnRequest& turn) {
  return catalog::resolve_codex_sandbox_mode(turn.session_options, turn.write_mode);
}

std::string claude_failed_mode(const TurnRequest& turn) {
  return claude_permission_mode(turn.session_options, turn.write_mode, turn.previous_session);
}

std::string gemini_failed_mode(const TurnRequest& turn) {
  return gemini_approval_mode(turn.session_options, turn.write_mode, turn.previous_session);
}

// Designated initializers must follow the order in which CliDriver declares its fields. A field a
// row leaves out keeps the default given there, such as plan_mode_reads being true.
struct Table {
  std::mutex mutex;
  // A deque keeps the rows where they are as rows are added.
  std::deque<CliDriver> rows{
      {.id = records::kCodexCli.id,
       .transport_kind = "codex-app-server",
       .run_turn = run_codex,
       .one_shot_args = codex_one_shot,
       .writing_mode = records::kCodexCli.writing_mode,
       .reading_mode = records::kCodexCli.reading_mode,
       .plan_mode_reads = false,  // Codex has no plan mode of its own
       .silent_reply_in_file = true,
       .turns_take_time_limit = false,
       .failed_turn_mode = codex_failed_mode,
       .read_skill_mention = codex_skill_mention,
       .reads_goal_command = true},
      {.id = records::kClaudeCli.id,
       .transport_kind = "claude-cli",
       .run_turn = run_claude,
       .one_shot_args = claude_one_shot,
       .writing_mode = records::kClaudeCli.writing_mode,
       .reading_mode = records::kClaudeCli.reading_mode,
       .failed_turn_mode = claude_failed_mode,
       .read_skill_mention = claude_skill_mention,
       .handoff_effort = "low"},
      {.id = records::kGeminiCli.id,
       .transport_kind = "gemini-acp",
       // Sessions stored before the agent protocol name the old Gemini transport.
       .outdated_transport_kind = "gemini-cli",
       .run_turn = run_gemini,
       .one_shot_args = gemini_one_shot,
       .writing_mode = records::kGeminiCli.writing_mode,
       .reading_mode = records::kGeminiCli.reading_mode,
       .failed_turn_mode = gemini_failed_mode,
       .stderr_noise = kGeminiStderrNoise},
  };
};

// Built on the first call, which the language makes safe when several threads arrive at once.
Table& table() {
  static Table t;
  return t;
}

}  // namespace

const CliDriver* find_cli_driver(std::string_view id) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  // The first match wins, so a row added later under an id already present is not found. The lock
  // ends on return, yet the pointer may be kept, since adding at the end of a deque moves no
  // element.
  for (const auto& row : t.rows)
    if (row.id == id) return &row;
  return nullptr;
}

void add_cli_driver(const CliDriver& driver) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  // The copied row holds views, not strings, so the text behind its id and other names must live
  // as long as the process.
  t.rows.push_back(driver);
}

CliTurnOutcome run_codex_goal_turn(const TurnRequest& turn, const CodexGoalCommand& command) {
  CodexGoalRequest request{.target = turn.target};
  // The command takes the place of the prompt: the turn's prompt, images, skills and leading
  // blocks are not passed on.
  copy_codex_inputs(request, turn);
  request.command = command;
  request.active_turn = turn.active_turn;
  CodexTurnPartial partial;
  auto ran = run_codex_goal_command(request, &partial);
  return codex_turn_outcome(std::move(ran), std::move(partial));
}

}  // namespace quarrow::runtimes
