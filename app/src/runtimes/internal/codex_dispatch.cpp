/*
 * Reads the messages of a Codex exchange and hands server requests and notifications to their
 * handlers. One loop sends a request and reads up to its reply, the other reads until the turn
 * state holds a completion. Handlers run inside these loops, so one that waits, as for an
 * approval, holds up every message behind it.
 */
#include "runtimes/internal/codex_dispatch.hpp"

#include <utility>

#include "runtimes/internal/codex_approvals.hpp"
#include "runtimes/internal/codex_notifications.hpp"
#include "runtimes/internal/json_members.hpp"

namespace quarrow::runtimes {

namespace {

using records::Json;

const Json& params_of(const Json& message) { return json_member(message, "params"); }

// A non-negative id may be stored as signed or unsigned, so both are compared. Negative ones are
// ruled out before the cast, which would turn -1 into 18446744073709551615. A string "7" does not
// answer 7.
bool answers(const Json& message, std::uint64_t id) {
  const Json& found = json_member(message, "id");
  if (found.is_number_unsigned()) return found.get<std::uint64_t>() == id;
  if (found.is_number_integer())
    return found.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(found.get<std::int64_t>()) == id;
  return false;
}

}  // namespace

std::string codex_error_text(const Json& error) {
  if (auto message = json_string_member(error, "message")) return *message;
  return process::json_value_text(error).value_or("Unknown Codex app-server error");
}

// {"id":3,"method":"x"} is a server request, {"method":"x"} a notification, and
// {"id":3,"result":{}} falls to Other, where replies are looked for.
CodexMessageKind codex_message_kind(const Json& message) {
  if (!json_member(message, "method").is_string()) return CodexMessageKind::Other;
  return has_json_member(message, "id") ? CodexMessageKind::ServerRequest : CodexMessageKind::Notification;
}

Status handle_codex_message(const process::StdinWriter& writer, const CodexExchangeContext& context,
                            const Json& message, CodexTurnState& state) {
  switch (codex_message_kind(message)) {
    case CodexMessageKind::ServerRequest:
      return handle_codex_server_request(writer, context, message["id"], message["method"].get<std::string>(),
                                         params_of(message), state);
    case CodexMessageKind::Notification:
      return handle_codex_notification(context, message["method"].get<std::string>(), params_of(message),
                                       state);
    case CodexMessageKind::Other:
      break;
  }
  return {};
}

Expected<Json> dispatch_codex_message(process::MessageReader& reader, const process::StdinWriter& writer,
                                      const process::RequestIdCounter& counter, const std::string& method,
                                      Json params, const CodexExchangeContext& context, CodexTurnState& state,
                                      bool* refused) {
  auto id = process::next_jsonrpc_request_id(counter);
  if (!id) return Error{id.error()};
  // No "jsonrpc" member: the app-server's own dialect.
  if (auto sent = process::send_jsonrpc_request(
          writer, Json{{"id", *id}, {"method", method}, {"params", std::move(params)}});
      !sent)
    return Error{sent.error()};
  for (;;) {
    auto read = process::read_jsonrpc_message(reader);
    if (!read) return Error{read.error()};
    if (!*read) return Error{kCodexClosedWhileWaiting + method};
    const Json& message = **read;
    // Sorted before the id is compared: the server numbers its requests itself, so one may carry
    // the same id as ours and must not pass for the reply.
    if (codex_message_kind(message) != CodexMessageKind::Other) {
      if (auto handled = handle_codex_message(writer, context, message, state); !handled)
        return Error{handled.error()};
      continue;
    }
    // A reply to another id is dropped, not kept for a later call, so two requests must not be
    // open on one reader.
    if (!answers(message, *id)) continue;
    if (has_json_member(message, "error")) {
      // Written only here and never cleared, so the caller sets it to false beforehand.
      if (refused) *refused = true;
      return Error{codex_error_text(message["error"])};
    }
    return has_json_member(message, "result") ? message["result"] : Json(nullptr);
  }
}

Status read_codex_until_completion(process::MessageReader& reader, const process::StdinWriter& writer,
                                   const CodexExchangeContext& context, CodexTurnState& state,
                                   const std::string& closed_text) {
  // Tested before the first read, since the completion may have arrived while an earlier request
  // waited for its reply; another read could then block.
  while (!state.completion) {
    auto read = process::read_jsonrpc_message(reader);
    if (!read) return Error{read.error()};
    if (!*read) return Error{closed_text};
    if (auto handled = handle_codex_message(writer, context, **read, state); !handled) return handled;
  }
  // Reached only after a completion. The warning is added to the state but not emitted here.
  if (auto skipped = process::take_unreadable_report(reader, "Codex app-server"))
    state.item_blocks.push_back(chat::ChatMessageBlock::Status{"warning", std::move(*skipped)});
  return {};
}

}  // namespace quarrow::runtimes
