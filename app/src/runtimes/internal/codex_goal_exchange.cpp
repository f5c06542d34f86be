#include "runtimes/internal/codex_goal_exchange.hpp"

#include <utility>

#include "catalog/permission_modes.hpp"
#include "core/model_choice.hpp"
#include "platform/ascii_text.hpp"
#include "records/cli_facts.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/internal/codex_default_model.hpp"
#include "runtimes/internal/codex_dispatch.hpp"
#include "runtimes/internal/codex_goal.hpp"
#include "runtimes/internal/handshake_limit.hpp"
#include "runtimes/internal/json_members.hpp"
#include "runtimes/internal/turn_transcript.hpp"
#include "runtimes/lost_session.hpp"
#include "runtimes/transport_session.hpp"

namespace quarrow::runtimes {

namespace {

using records::Json;
using Block = chat::ChatMessageBlock;
using Kind = CodexGoalCommand::Kind;

constexpr const char* kNoGoal = "No goal is currently set.\nUse /goal <objective> to create one.";
// How long the turns a paused goal still started get to end after their interrupt.
constexpr std::uint64_t kSettleLimitMs = 10000;

std::string progress_text(const CodexGoalCommand& command) {
  switch (command.kind) {
    case Kind::Show:
      return "Loading Codex goal…";
    case Kind::Clear:
      return "Clearing Codex goal…";
    case Kind::SetStatus:
      return ascii_iequal(command.status, "paused") ? "Pausing Codex goal…" : "Resuming Codex goal…";
    case Kind::SetObjective:
      break;
  }
  return "Setting Codex goal…";
}

Json goal_request_params(const CodexGoalCommand& command, const std::string& thread_id) {
  Json params = {{"threadId", thread_id}};
  if (command.kind == Kind::SetStatus) params["status"] = command.status;
  if (command.kind == Kind::SetObjective) {
    params["objective"] = command.objective;
    params["status"] = "active";
    if (command.token_budget) params["tokenBudget"] = *command.token_budget;
  }
  return params;
}

const char* goal_method(const CodexGoalCommand& command) {
  switch (command.kind) {
    case Kind::Show:
      return "thread/goal/get";
    case Kind::Clear:
      return "thread/goal/clear";
    case Kind::SetStatus:
    case Kind::SetObjective:
      break;
  }
  return "thread/goal/set";
}

// A new objective or a resume: the server starts running the goal.
bool starts_goal_turns(const CodexGoalCommand& command) {
  return command.kind == Kind::SetObjective ||
         (command.kind == Kind::SetStatus && ascii_iequal(command.status, "active"));
}

// Each request within the handshake's limit: a server that stops answering
// fails the command instead of holding it.
Expected<Json> call_goal_server(CodexGoalSession& session, const CodexExchangeContext& context,
                                const std::string& method, Json params) {
  return bounded_codex_request(session.server, method, std::move(params), context, session.state,
                               kCodexHandshakeLimit);
}

void apply_goal_reply(CodexGoalSession& session, const Json& reply) {
  CodexTurnState& state = session.state;
  const CodexGoalCommand& command = session.request.command;
  if (command.kind == Kind::Show) {
    if (!has_json_member(reply, "goal")) return;
    const Json& goal = reply["goal"];
    if (goal.is_null()) {
      state.text = kNoGoal;
      state.goal_blocks = goal_status_block("No goal is currently set.");
    } else {
      state.text = format_goal_summary(goal);
      state.goal_blocks = goal_block_from_json(goal);
    }
    return;
  }
  const Json& cleared = json_member(reply, "cleared");
  if (cleared.is_boolean() && cleared.get<bool>()) {
    state.text = "Goal cleared.";
    state.goal_blocks = goal_status_block("Goal cleared.");
  } else {
    state.text = kNoGoal;
    state.goal_blocks = goal_status_block("No goal to clear.");
  }
}

// The goal as the last goal update left it is something other than active.
bool goal_reported_inactive(const CodexTurnState& state) {
  for (const auto& block : state.goal_blocks)
    if (const auto* goal = block.get_if<Block::CodexGoal>()) return goal->status != "active";
  return false;
}

std::vector<std::string> running_turns(const CodexTurnState& state) {
  std::vector<std::string> running;
  for (const auto& id : state.announced_turn_ids)
    if (!state.completed_turn_ids.count(id)) running.push_back(id);
  return running;
}

// An active goal makes the server start a turn at once and the next one
// right after each completion, and a server ended mid-turn leaves the goal
// active for the tab's next turn to run on unwatched. So the goal is paused,
// a turn started meanwhile is interrupted and awaited (within a limit), and
// nothing of that reaches the page: the messages are handled quietly, and no
// one is asked about an approval. Gives the goal as the pause left it.
std::optional<Json> pause_goal_and_settle(CodexGoalSession& session) {
  CodexTurnState& state = session.state;
  CodexExchangeContext quiet = session.context;
  quiet.app = nullptr;
  quiet.stop_waiting = [] { return true; };
  auto watchdog = process::spawn_process_timeout_watchdog(session.server.process(), kSettleLimitMs);
  const std::string thread_id = state.thread_id.value_or("");
  std::optional<Json> goal;
  if (!goal_reported_inactive(state)) {
    auto paused = call_goal_server(session, quiet, "thread/goal/set",
                                   Json{{"threadId", thread_id}, {"status", "paused"}});
    if (paused && has_json_member(*paused, "goal")) goal = (*paused)["goal"];
  }
  for (const auto& id : running_turns(state))
    (void)call_goal_server(session, quiet, "turn/interrupt", Json{{"threadId", thread_id}, {"turnId", id}});
  while (!running_turns(state).empty()) {
    auto read = process::read_jsonrpc_message(session.server.reader());
    if (!read || !*read) break;
    (void)handle_codex_message(session.server.writer(), quiet, **read, state);
  }
  watchdog.finished->store(true);
  if (goal) state.goal_blocks = goal_block_from_json(*goal);
  return goal;
}

// After the continuation's turn: its reply, blocks and outcome stand; only
// the goal blocks follow the pause.
void settle_after_continuation(CodexGoalSession& session) {
  CodexTurnState& state = session.state;
  const std::string reply_text = state.text;
  const auto item_blocks = state.item_blocks;
  const auto completion = state.completion;
  const TokenUsage usage = state.usage;
  const auto turn_id = state.turn_id;
  (void)pause_goal_and_settle(session);
  state.text = reply_text;
  state.item_blocks = item_blocks;
  state.completion = completion;
  state.usage = usage;
  state.turn_id = turn_id;
}

}  // namespace

bool codex_goal_expects_continuation(const CodexGoalCommand& command, bool plan_mode) {
  return !plan_mode && starts_goal_turns(command);
}

namespace {

Status initialize_goal_server(CodexGoalSession& session) {
  if (auto init = call_goal_server(session, session.context, "initialize",
                                   Json{{"clientInfo", {{"name", "quarrow"}, {"version", "0.1.0"}}},
                                        {"capabilities", {{"experimentalApi", true}}}});
      !init)
    return Error{init.error()};
  return process::send_jsonrpc_request(session.server.writer(), Json{{"method", "initialized"}});
}

// Resumes the tab's thread; only a new objective may start one. Gives the
// model the thread runs.
Expected<std::optional<std::string>> open_goal_thread(CodexGoalSession& session) {
  const CodexGoalRequest& request = session.request;
  CodexTurnState& state = session.state;
  const std::optional<std::string> previous_thread =
      request.previous_transport ? request.previous_transport->thread_id : std::nullopt;
  // The thread keeps the model picked before unless the CLI's own is named.
  if (previous_thread && !session.model && core::picks_cli_default(request.session, "codex"))
    session.model =
        codex_cli_default_model(session.server, session.context, state, session.cwd, kCodexHandshakeLimit);
  Json thread_params = {{"cwd", session.cwd},          {"approvalPolicy", "on-request"},
                        {"approvalsReviewer", "user"}, {"sandbox", session.sandbox},
                        {"personality", "pragmatic"},  {"model", optional_json(session.model)}};
  Json start_params = thread_params;
  start_params["ephemeral"] = false;
  Expected<Json> thread = Error{std::string()};
  if (previous_thread) {
    thread_params["threadId"] = *previous_thread;
    bool refused = false;
    thread = bounded_codex_request(session.server, "thread/resume", std::move(thread_params), session.context,
                                   state, kCodexHandshakeLimit, &refused);
    if (!thread && refused) {
      // As for a chat turn: the command goes on in a new thread that carries
      // the recent turns, and says so. The turns go in as the thread's
      // instructions, so the goal's objective stays the user's own text. The
      // notice goes ahead of the goal's own blocks, which the command replaces.
      FreshSession fresh =
          fresh_session_after(records::kCodexCli.name, thread.error(), {}, request.recent_turns);
      if (!request.recent_turns.empty())
        start_params["developerInstructions"] = records::trim_unicode_whitespace(fresh.prompt);
      state.leading_blocks.push_back(std::move(fresh.notice));
      emit_turn_blocks(session.context.app, session.context.terminal_tab_id, session.context.message_id,
                       state);
      thread = call_goal_server(session, session.context, "thread/start", std::move(start_params));
    }
  } else if (request.command.kind != Kind::SetObjective) {
    return Error{"No active Codex session. Use /goal <objective> first."};
  } else {
    thread = call_goal_server(session, session.context, "thread/start", std::move(start_params));
  }
  if (!thread) return Error{thread.error()};
  if (auto id = json_string_member(json_member(*thread, "thread"), "id")) state.thread_id = id;
  std::optional<std::string> model = json_string_member(*thread, "model");
  if (!model) model = model_or_previous_model(session.model, request.previous_transport);
  if (!state.thread_id) return Error{"Codex app-server did not return a thread id"};
  return model;
}

// Reads, sets or clears the goal and shows what the server answered.
Status send_goal_request(CodexGoalSession& session) {
  const CodexGoalCommand& command = session.request.command;
  CodexTurnState& state = session.state;
  auto reply = call_goal_server(session, session.context, goal_method(command),
                                goal_request_params(command, *state.thread_id));
  if (!reply) return Error{reply.error()};
  if (command.kind == Kind::Show || command.kind == Kind::Clear) {
    apply_goal_reply(session, *reply);
    return {};
  }
  if (!has_json_member(*reply, "goal")) return Error{"Codex goal response did not include goal state"};
  state.goal_blocks = goal_block_from_json((*reply)["goal"]);
  if (!state.expect_continuation) state.text = format_goal_summary((*reply)["goal"]);
  // In plan mode nothing waits for the goal's turn, so it does not run.
  if (!state.expect_continuation && starts_goal_turns(command)) {
    const TokenUsage usage = state.usage;
    if (auto paused = pause_goal_and_settle(session)) state.text = format_goal_summary(*paused);
    state.item_blocks.clear();
    state.completion.reset();
    state.usage = usage;
  }
  return {};
}

CodexTurnResult goal_result(CodexGoalSession& session, const std::optional<std::string>& model) {
  CodexTurnState& state = session.state;
  CodexTurnResult result;
  result.exit_code = state.completion ? exit_code_for_turn_status(state.completion->status) : 0;
  if (!records::trim_unicode_whitespace_view(state.text).empty())
    result.content = state.text;
  else if (!state.completion)
    result.content = "Goal updated.";
  else
    result.content = state.completion->error.value_or("");
  result.raw_content = bounded_raw_output(result.content);
  result.transport_session =
      build_transport_session("codex", session.request.previous_transport,
                              TransportSessionUpdate{state.thread_id, state.turn_id, model, session.raw_mode,
                                                     state.usage.context_window_tokens});
  result.blocks = current_turn_blocks(state);
  result.content_format = content_format_for_blocks(result.blocks);
  result.usage = state.usage;
  return result;
}

}  // namespace

Expected<CodexTurnResult> open_codex_goal_session(CodexGoalSession& session) {
  if (auto initialized = initialize_goal_server(session); !initialized) return Error{initialized.error()};
  auto model = open_goal_thread(session);
  if (!model) return Error{model.error()};
  if (auto sent = send_goal_request(session); !sent) return Error{sent.error()};
  if (session.state.expect_continuation) {
    if (auto completed = read_codex_until_completion(
            session.server.reader(), session.server.writer(), session.context, session.state,
            "Codex app-server closed before the goal continuation completed");
        !completed)
      return Error{completed.error()};
    // What a Stop could end has ended; the pause that follows is the command's own.
    if (auto* active = session.context.active_turn) {
      process::mark_cli_run_ended(*active);
      process::detach_turn_process(*active);
    }
    settle_after_continuation(session);
  }
  return goal_result(session, *model);
}

Expected<CodexTurnResult> run_codex_goal_command(const CodexGoalRequest& request, CodexTurnPartial* partial) {
  auto command = process::cli_command(request.target, request.codex_path, codex_app_server_args());
  if (!command) return Error{command.error()};
  auto started = CodexAppServer::start(std::move(*command));
  if (!started) return Error{started.error()};
  CodexAppServer& server = **started;

  CodexTurnState state;
  state.goal_command = true;
  state.expect_continuation = codex_goal_expects_continuation(request.command, request.session.plan_mode);

  // Only the goal's continuation turn can be stopped: the server is the
  // Stop's to reach, and the turn the server starts (turn/started) is what it
  // interrupts. A command without one was never stoppable (see send_chat_message).
  process::ActiveTurn* active = request.active_turn.get();
  CodexExchangeContext context;
  context.app = request.app;
  context.terminal_tab_id = request.terminal_tab_id;
  context.message_id = request.message_id;
  context.approvals = request.approvals;
  context.active_turn = state.expect_continuation ? active : nullptr;
  context.stop_waiting = [process = server.process(), active] {
    return (active && active->interrupt_requested.load()) ||
           process->wait_exit_until(std::chrono::steady_clock::now());
  };

  const std::string raw_mode = catalog::resolve_codex_sandbox_mode(request.session, request.write_mode);
  std::optional<std::string> model;
  if (const auto* chosen = core::chosen_model(request.session, "codex")) model = *chosen;
  CodexGoalSession session{
      request,
      server,
      context,
      state,
      raw_mode,
      raw_mode == "read-only" || raw_mode == "danger-full-access" ? raw_mode : "workspace-write",
      request.target.folder(),
      model};

  const auto progress = goal_status_block(progress_text(request.command));
  state.goal_blocks = progress;
  emit_turn_blocks(context.app, context.terminal_tab_id, context.message_id, state);

  if (context.active_turn) {
    process::CodexAppServerControl control{
        std::nullopt,           std::nullopt, server.writer(),  server.counter(),
        server.process()->id(), false,        server.process(), nullptr};
    control.waits_for_turn = true;
    process::attach_turn_process(*context.active_turn, std::move(control));
  }
  auto result = open_codex_goal_session(session);
  if (context.active_turn) process::detach_turn_process(*context.active_turn);
  if (!result) {
    // A command that failed before any answer shows only its error, not its "…ing" card.
    if (state.goal_blocks == progress) state.goal_blocks.clear();
    // Only a continuation streams reply text; other text is the command's own.
    if (partial)
      *partial = CodexTurnPartial{state.expect_continuation ? state.text : std::string(),
                                  current_turn_blocks(state)};
    return Error{server.abort(result.error())};
  }
  (void)server.abort("");
  return result;
}

}  // namespace quarrow::runtimes
