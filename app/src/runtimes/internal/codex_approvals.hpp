#pragma once
// The Codex app-server's server requests during an exchange: the approval
// requests and an MCP server's request for a decision (an elicitation, which
// Codex also sends before an MCP tool that changes things runs) become
// approval blocks that wait for the user (or are accepted at once for a tab
// in automatic approval) and are answered with the decision; a request for
// answers this program has no form for gets an empty answer at once, and an
// unknown one an error, so the server never waits on an answer that will not
// come.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "chat/chat_requests.hpp"
#include "platform/expected.hpp"
#include "process/jsonrpc.hpp"
#include "runtimes/internal/codex_exchange.hpp"
#include "runtimes/internal/codex_turn_state.hpp"

namespace quarrow::runtimes {

// The approval block of `request_id`: replaced whole where the index points
// at it, else appended and indexed.
void upsert_codex_approval_block(std::vector<chat::ChatMessageBlock>& blocks,
                                 std::map<std::string, std::size_t>& index, const std::string& request_id,
                                 const std::string& tool_name, std::optional<std::string> title,
                                 std::optional<std::string> description, std::optional<std::string> summary,
                                 const std::string& state);

// The present lines trimmed, blank ones dropped, joined by "\n"; none when
// nothing is left.
std::optional<std::string> join_detail_lines(const std::vector<std::optional<std::string>>& lines);

// The "result" that answers an approval request of `method` with the decision.
records::Json build_codex_approval_reply(const std::string& method, const records::Json& params,
                                         chat::ApprovalDecision decision);

// The request id text of a server request id: a string as it is, anything
// else as its compact JSON.
std::string codex_request_id_text(const records::Json& id);

// Handles one server request and writes its answer. Fails only with a
// poisoned registry lock or a failed write of the answer.
Status handle_codex_server_request(const process::StdinWriter& writer, const CodexExchangeContext& context,
                                   const records::Json& id, const std::string& method,
                                   const records::Json& params, CodexTurnState& state);

}  // namespace quarrow::runtimes
