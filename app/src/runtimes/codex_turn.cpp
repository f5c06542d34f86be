#include "runtimes/codex_turn.hpp"

#include <chrono>
#include <utility>

#include "catalog/permission_modes.hpp"
#include "core/model_choice.hpp"
#include "records/cli_facts.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/internal/codex_app_server.hpp"
#include "runtimes/internal/codex_default_model.hpp"
#include "runtimes/internal/codex_dispatch.hpp"
#include "runtimes/internal/codex_notifications.hpp"
#include "runtimes/internal/codex_turn_input.hpp"
#include "runtimes/internal/early_end.hpp"
#include "runtimes/internal/handshake_limit.hpp"
#include "runtimes/internal/json_members.hpp"
#include "runtimes/internal/sandbox_policy.hpp"
#include "runtimes/internal/turn_text_bound.hpp"
#include "runtimes/internal/turn_transcript.hpp"
#include "runtimes/lost_session.hpp"
#include "runtimes/transport_session.hpp"

namespace quarrow::runtimes {

namespace {

const std::string kCodexClosedBeforeCompletion = "Codex app-server closed before the turn completed";

using records::Json;

std::optional<std::string> effort_word(const std::optional<std::string>& level) {
  if (!level) return std::nullopt;
  for (const char* word : {"none", "minimal", "low", "medium", "high", "xhigh"})
    if (*level == word) return *level;
  if (*level == "max") return "xhigh";
  return std::nullopt;
}

std::string normalized_sandbox(const std::string& raw) {
  return raw == "read-only" || raw == "danger-full-access" ? raw : "workspace-write";
}

// What the session and the request decide before the server is asked anything.
struct CodexTurnSettings {
  std::string raw_mode;  // the sandbox mode as resolved, for the transport session
  std::string sandbox;   // as sent on the thread request
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::string cwd;
  std::optional<std::string> previous_thread;
};

CodexTurnSettings codex_turn_settings(const CodexTurnRequest& request) {
  CodexTurnSettings settings;
  settings.raw_mode = catalog::resolve_codex_sandbox_mode(request.session, request.write_mode);
  settings.sandbox = normalized_sandbox(settings.raw_mode);
  if (const auto* model = core::chosen_model(request.session, "codex")) settings.model = *model;
  settings.effort = effort_word(request.session.effort_level);
  settings.cwd = request.target.folder();
  if (request.previous_transport) settings.previous_thread = request.previous_transport->thread_id;
  return settings;
}

CodexExchangeContext turn_exchange_context(const CodexTurnRequest& request, const CodexAppServer& server) {
  process::ActiveTurn* turn = request.active_turn.get();
  CodexExchangeContext context;
  context.app = request.app;
  context.terminal_tab_id = request.terminal_tab_id;
  context.message_id = request.message_id;
  context.approvals = request.approvals;
  context.decider = request.approval_decider;
  context.active_turn = turn;
  context.stop_waiting = [turn, process = server.process()] {
    return (turn && turn->interrupt_requested.load()) ||
           process->wait_exit_until(std::chrono::steady_clock::now());
  };
  return context;
}

// One chat turn over a started app-server; each step fails with the text the
// turn reports.
struct CodexTurnExchange {
  const CodexTurnRequest& request;
  CodexAppServer& server;
  CodexExchangeContext context;
  CodexTurnSettings settings;
  CodexTurnState state;
  // The model the thread runs, for the transport session.
  std::optional<std::string> turn_model;
  // What the turn sends: the request's prompt, or with the recent turns in
  // front when a new thread stands in for one that could not be resumed.
  std::string prompt;
};

// Every request of a turn has a limit: the handshake's steps and turn/start
// alike; after it the turn's own notifications are read without one.
Expected<Json> handshake_call(CodexTurnExchange& turn, const std::string& method, Json params,
                              bool* refused = nullptr) {
  return bounded_codex_request(turn.server, method, std::move(params), turn.context, turn.state,
                               turn.request.handshake_limit, refused);
}

Status initialize_server(CodexTurnExchange& turn) {
  if (auto init = handshake_call(turn, "initialize",
                                 Json{{"clientInfo", {{"name", "quarrow"}, {"version", "0.1.0"}}},
                                      {"capabilities", {{"experimentalApi", true}}}});
      !init)
    return Error{init.error()};
  return process::send_jsonrpc_request(turn.server.writer(), Json{{"method", "initialized"}});
}

// Resumes the tab's thread, or starts one for its first turn.
Status open_thread(CodexTurnExchange& turn) {
  CodexTurnSettings& settings = turn.settings;
  // The thread keeps the model picked before unless the CLI's own is named.
  if (settings.previous_thread && !settings.model && core::picks_cli_default(turn.request.session, "codex"))
    settings.model = codex_cli_default_model(turn.server, turn.context, turn.state, settings.cwd,
                                             turn.request.handshake_limit);
  // Approvals always come to the user: an account may default to an automatic reviewer.
  Json params = {{"cwd", settings.cwd},         {"approvalPolicy", turn.request.approval_policy},
                 {"approvalsReviewer", "user"}, {"sandbox", settings.sandbox},
                 {"personality", "pragmatic"},  {"model", optional_json(settings.model)}};
  Json start_params = params;
  start_params["ephemeral"] = false;
  Expected<Json> thread = Error{std::string()};
  if (settings.previous_thread) {
    params["threadId"] = *settings.previous_thread;
    bool refused = false;
    thread = handshake_call(turn, "thread/resume", std::move(params), &refused);
    const bool stopped = turn.request.active_turn && turn.request.active_turn->interrupt_requested.load();
    if (!thread && refused && !stopped) {
      // The server no longer has the thread (its file gone or damaged): a new
      // one carries the recent turns, or every later prompt would fail alike.
      FreshSession fresh = fresh_session_after(records::kCodexCli.name, thread.error(), turn.prompt,
                                               turn.request.recent_turns);
      turn.prompt = std::move(fresh.prompt);
      turn.state.item_blocks.push_back(std::move(fresh.notice));
      emit_turn_blocks(turn.context.app, turn.context.terminal_tab_id, turn.context.message_id, turn.state);
      thread = handshake_call(turn, "thread/start", std::move(start_params));
    }
  } else {
    thread = handshake_call(turn, "thread/start", std::move(start_params));
  }
  if (!thread) return Error{thread.error()};
  if (auto id = json_string_member(json_member(*thread, "thread"), "id")) turn.state.thread_id = id;
  process::set_codex_turn_ids(turn.request.active_turn.get(), turn.state.thread_id, std::nullopt);
  turn.turn_model = json_string_member(*thread, "model");
  if (!turn.turn_model)
    turn.turn_model = model_or_previous_model(settings.model, turn.request.previous_transport);
  if (!turn.state.thread_id) return Error{"Codex app-server did not return a thread id"};
  return {};
}

Status start_turn(CodexTurnExchange& turn) {
  const CodexTurnRequest& request = turn.request;
  const CodexTurnSettings& settings = turn.settings;
  auto reply = handshake_call(
      turn, "turn/start",
      Json{{"threadId", *turn.state.thread_id},
           {"cwd", settings.cwd},
           {"model", optional_json(turn.turn_model)},
           {"approvalPolicy", request.approval_policy},
           {"approvalsReviewer", "user"},
           {"sandboxPolicy", codex_sandbox_policy(settings.raw_mode, settings.cwd)},
           {"effort", optional_json(settings.effort)},
           {"summary", "detailed"},
           {"input", codex_turn_input_items(request.skills, request.image_paths, turn.prompt)}});
  if (!reply) return Error{reply.error()};
  if (auto id = json_string_member(json_member(*reply, "turn"), "id")) {
    turn.state.started_turn_id = id;
    turn.state.turn_id = id;
  }
  offer_codex_turn_for_interrupt(turn.context, turn.state);
  return {};
}

Status exchange_turn(CodexTurnExchange& turn) {
  if (auto initialized = initialize_server(turn); !initialized) return initialized;
  if (auto opened = open_thread(turn); !opened) return opened;
  if (auto started = start_turn(turn); !started) return started;
  return read_codex_until_completion(turn.server.reader(), turn.server.writer(), turn.context, turn.state,
                                     kCodexClosedBeforeCompletion);
}

CodexTurnResult codex_turn_result(CodexTurnExchange& turn, const std::string& stderr_text) {
  CodexTurnState& state = turn.state;
  const CodexTurnOutcome outcome = clone_string_option_pair(*state.completion);
  CodexTurnResult result;
  result.exit_code = exit_code_for_turn_status(outcome.status);
  if (!records::trim_unicode_whitespace_view(state.text).empty())
    result.content = state.text;
  else if (outcome.error)
    result.content = *outcome.error;
  result.content = within_bound(std::move(result.content));
  if (auto skipped = skipped_lines_notice("Codex", turn.server.reader()))
    state.item_blocks.push_back(chat::ChatMessageBlock{chat::ChatMessageBlock::Status{"warning", *skipped}});
  result.content_format = content_format_for_blocks(state.item_blocks);
  result.raw_content = compose_raw_content(result.content, state.item_blocks, stderr_text);
  result.transport_session = build_transport_session(
      "codex", turn.request.previous_transport,
      TransportSessionUpdate{state.thread_id, state.turn_id, turn.turn_model, turn.settings.raw_mode,
                             state.usage.context_window_tokens});
  result.usage = state.usage;
  result.blocks = std::move(state.item_blocks);
  return result;
}

}  // namespace

Expected<CodexTurnResult> run_codex_turn(CodexTurnRequest request, CodexTurnPartial* partial) {
  auto command = process::cli_command(request.target, request.codex_path, codex_app_server_args());
  if (!command) return Error{command.error()};
  auto started = CodexAppServer::start(std::move(*command));
  if (!started) return Error{started.error()};
  CodexAppServer& server = **started;
  process::ActiveTurn* active = request.active_turn.get();

  CodexTurnExchange turn{
      request, server,        turn_exchange_context(request, server), codex_turn_settings(request), {},
      {},      request.prompt};
  turn.state.leading_blocks = std::move(request.earlier_blocks);
  if (active)
    process::attach_turn_process(
        *active, process::CodexAppServerControl{turn.settings.previous_thread, std::nullopt, server.writer(),
                                                server.counter(), server.process()->id(), false,
                                                server.process(), nullptr});

  if (auto exchanged = exchange_turn(turn); !exchanged) {
    // Every failure ends the server: a turn left running could still change files.
    if (active) process::detach_turn_process(*active);
    const std::string& error = exchanged.error();
    // Its output ended once a thread was under way: it died or closed it, unless the user's stop
    // ended it. Before that the server could not start, and its own words say why.
    const bool cut = (error == kCodexClosedBeforeCompletion || error.starts_with(kCodexClosedWhileWaiting)) &&
                     turn.state.thread_id && !(active && process::turn_was_stopped(*active));
    const std::optional<std::int32_t> own_exit = cut ? ended_by_itself(server.process()) : std::nullopt;
    if (partial)
      *partial =
          CodexTurnPartial{turn.state.text, turn.state.item_blocks, turn.state.thread_id, cut, own_exit};
    if (cut) return Error{early_end_text("Codex", own_exit, server.end_now(), request.prompt)};
    return Error{server.abort(error, request.prompt)};
  }
  if (active) {
    // The turn came to its end: a stop from now on has nothing to stop.
    process::mark_cli_run_ended(*active);
    process::detach_turn_process(*active);
  }
  return codex_turn_result(turn, server.finish());
}

}  // namespace quarrow::runtimes
