#include "runtimes/codex_turn.hpp"

#include <chrono>
#include <utility>

#include "catalog/permission_modes.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/codex_app_server.hpp"
#include "runtimes/codex_dispatch.hpp"
#include "runtimes/codex_notifications.hpp"
#include "runtimes/codex_turn_input.hpp"
#include "runtimes/handshake_limit.hpp"
#include "runtimes/json_members.hpp"
#include "runtimes/sandbox_policy.hpp"
#include "runtimes/transport_session.hpp"
#include "runtimes/turn_transcript.hpp"

namespace quarrow::runtimes {

namespace {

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

Json optional_json(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

std::string working_directory(const process::WorkspaceTarget& target) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target)) return local->root;
  return std::get<process::RemoteTarget>(target).remote_path;
}

}  // namespace

const std::vector<std::string>& codex_app_server_args() {
  // Without the retry switch an unreachable provider keeps the turn waiting
  // for the network for ever; with it the turn fails at once.
  static const std::vector<std::string> args = {
      "--enable", "goals", "--disable", "unbounded_connection_retries", "app-server", "--listen", "stdio://"};
  return args;
}

std::optional<std::string> model_or_previous_model(
    std::optional<std::string> model, const std::optional<records::AgentTransportSession>& previous) {
  if (model) return model;
  if (previous && previous->model) return previous->model;
  return std::nullopt;
}

Expected<CodexTurnResult> run_codex_turn(CodexTurnRequest request, CodexTurnPartial* partial) {
  auto command = process::build_target_command(request.target, request.codex_path, codex_app_server_args());
  if (!command) return Error{command.error()};
  auto started = CodexAppServer::start(std::move(*command));
  if (!started) return Error{started.error()};
  CodexAppServer& server = **started;
  process::ActiveTurn* turn = request.active_turn.get();

  CodexTurnState state;
  state.leading_blocks = std::move(request.earlier_blocks);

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

  // Every failure ends the server: a turn left running could still change files.
  const auto fail = [&](const std::string& error) -> Error {
    if (turn) process::detach_turn_process(*turn);
    if (partial) *partial = CodexTurnPartial{state.text, state.item_blocks};
    return Error{server.abort(error, request.prompt)};
  };

  const std::string raw_mode = catalog::resolve_codex_sandbox_mode(request.session, request.write_mode);
  const std::string sandbox = normalized_sandbox(raw_mode);
  std::optional<std::string> model;
  if (auto it = request.session.model.find("codex"); it != request.session.model.end()) model = it->second;
  const auto effort = effort_word(request.session.effort_level);
  const std::string cwd = working_directory(request.target);
  const std::optional<std::string> previous_thread =
      request.previous_transport ? request.previous_transport->thread_id : std::nullopt;

  if (turn)
    process::attach_turn_process(*turn, process::CodexAppServerControl{
                                            previous_thread, std::nullopt, server.writer(), server.counter(),
                                            server.process()->id(), false, server.process(), nullptr});

  const auto call = [&](const std::string& method, Json params) {
    return dispatch_codex_message(server.reader(), server.writer(), server.counter(), method,
                                  std::move(params), context, state);
  };
  const auto handshake = [&](const std::string& method, Json params) -> Expected<Json> {
    HandshakeStep limit(server.process(), request.handshake_limit);
    auto reply = call(method, std::move(params));
    if (!reply && limit.timed_out())
      return Error{handshake_timeout_text("Codex", method, request.handshake_limit)};
    return reply;
  };

  if (auto init = handshake("initialize", Json{{"clientInfo", {{"name", "quarrow"}, {"version", "0.1.0"}}},
                                               {"capabilities", {{"experimentalApi", true}}}});
      !init)
    return fail(init.error());
  if (auto sent = process::send_jsonrpc_request(server.writer(), Json{{"method", "initialized"}}); !sent)
    return fail(sent.error());

  // Approvals always come to the user: an account may default to an automatic reviewer.
  Json thread_params = {{"cwd", cwd},
                        {"approvalPolicy", request.approval_policy},
                        {"approvalsReviewer", "user"},
                        {"sandbox", sandbox},
                        {"personality", "pragmatic"},
                        {"model", optional_json(model)}};
  std::string thread_method = "thread/start";
  if (previous_thread) {
    thread_method = "thread/resume";
    thread_params["threadId"] = *previous_thread;
  } else {
    thread_params["ephemeral"] = false;
  }
  auto thread = handshake(thread_method, std::move(thread_params));
  if (!thread) return fail(thread.error());
  if (auto id = json_string_member(json_member(*thread, "thread"), "id")) state.thread_id = id;
  process::set_codex_turn_ids(turn, state.thread_id, std::nullopt);
  std::optional<std::string> turn_model = json_string_member(*thread, "model");
  if (!turn_model) turn_model = model_or_previous_model(model, request.previous_transport);
  if (!state.thread_id) return fail("Codex app-server did not return a thread id");

  auto turn_reply =
      call("turn/start",
           Json{{"threadId", *state.thread_id},
                {"cwd", cwd},
                {"model", optional_json(turn_model)},
                {"approvalPolicy", request.approval_policy},
                {"approvalsReviewer", "user"},
                {"sandboxPolicy", codex_sandbox_policy(raw_mode, cwd)},
                {"effort", optional_json(effort)},
                {"summary", "detailed"},
                {"input", codex_turn_input_items(request.skills, request.image_paths, request.prompt)}});
  if (!turn_reply) return fail(turn_reply.error());
  if (auto id = json_string_member(json_member(*turn_reply, "turn"), "id")) {
    state.started_turn_id = id;
    state.turn_id = id;
  }
  offer_codex_turn_for_interrupt(context, state);

  while (!state.completion) {
    auto read = process::read_jsonrpc_message(server.reader());
    if (!read) return fail(read.error());
    if (!*read) return fail("Codex app-server closed before the turn completed");
    if (auto handled = handle_codex_message(server.writer(), context, **read, state); !handled)
      return fail(handled.error());
  }

  if (turn) process::detach_turn_process(*turn);
  const std::string stderr_text = server.finish();
  const CodexTurnOutcome outcome = clone_string_option_pair(*state.completion);

  CodexTurnResult result;
  result.exit_code = exit_code_for_turn_status(outcome.status);
  if (!records::trim_unicode_whitespace_view(state.text).empty())
    result.content = state.text;
  else if (outcome.error)
    result.content = *outcome.error;
  result.content_format = content_format_for_blocks(state.item_blocks);
  result.raw_content = compose_raw_content(result.content, state.item_blocks, stderr_text);
  result.transport_session =
      build_transport_session("codex", request.previous_transport,
                              TransportSessionUpdate{state.thread_id, state.turn_id, turn_model, raw_mode,
                                                     state.usage.context_window_tokens});
  result.usage = state.usage;
  result.blocks = std::move(state.item_blocks);
  return result;
}

}  // namespace quarrow::runtimes
