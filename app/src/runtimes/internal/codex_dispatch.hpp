#pragma once
// One request to a Codex app-server and the wait for its answer. Server
// requests and notifications that arrive meanwhile go to their handlers in
// the order read, so the exchange's state holds them when the call returns.

#include <string>

#include "platform/expected.hpp"
#include "process/jsonrpc.hpp"
#include "records/json_text.hpp"
#include "runtimes/internal/codex_exchange.hpp"
#include "runtimes/internal/codex_turn_state.hpp"

namespace quarrow::runtimes {

// The text of a reply's "error": its string "message", else its short JSON
// text, else "Unknown Codex app-server error".
std::string codex_error_text(const records::Json& error);

// One message read from the app-server, as sorted for the exchange.
enum class CodexMessageKind { ServerRequest, Notification, Other };
CodexMessageKind codex_message_kind(const records::Json& message);

// Hands a server request or a notification to its handler; anything else is
// left alone.
Status handle_codex_message(const process::StdinWriter& writer, const CodexExchangeContext& context,
                            const records::Json& message, CodexTurnState& state);

// Sends the request with the next id and reads until its reply: the result
// (null when there is none), or the error text of the reply, the read, the
// write or a handler. `refused`, when given, tells an error the server
// answered from one of the exchange.
Expected<records::Json> dispatch_codex_message(process::MessageReader& reader,
                                               const process::StdinWriter& writer,
                                               const process::RequestIdCounter& counter,
                                               const std::string& method, records::Json params,
                                               const CodexExchangeContext& context, CodexTurnState& state,
                                               bool* refused = nullptr);

// The failure's start when the server's output ended while a request was open.
inline const std::string kCodexClosedWhileWaiting = "Codex app-server closed while waiting for ";

// Reads and handles messages until "turn/completed" arrived; `closed_text`
// is the failure when the server's output ends first.
Status read_codex_until_completion(process::MessageReader& reader, const process::StdinWriter& writer,
                                   const CodexExchangeContext& context, CodexTurnState& state,
                                   const std::string& closed_text);

}  // namespace quarrow::runtimes
