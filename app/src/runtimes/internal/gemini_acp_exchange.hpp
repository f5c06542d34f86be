#pragma once
// One request to the Gemini CLI over its agent client protocol, and
// everything the CLI sends while that request is open: session updates kept
// in the turn's state and streamed to the page, permission requests answered
// (from the approval mode, or after asking the user), other agent requests
// refused.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "core/app_store_parts.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "platform/poison_mutex.hpp"
#include "process/active_turns.hpp"
#include "process/jsonrpc.hpp"
#include "records/transport_session.hpp"
#include "runtimes/gemini_approvals.hpp"
#include "runtimes/internal/split_pairs.hpp"
#include "runtimes/token_usage.hpp"

namespace quarrow::runtimes {

struct AcpToolDiff {
  std::string path;
  std::optional<std::string> old_text;
  std::string new_text;
  std::string change_type;  // "add", "update" or "delete"
  bool operator==(const AcpToolDiff&) const = default;
};

struct AcpToolCallState {
  std::string title;
  std::vector<std::string> locations;
  std::vector<std::string> outputs;
  std::vector<AcpToolDiff> diffs;
  std::optional<std::string> kind;
  std::optional<std::string> status;
};

struct GeminiTurnState {
  TokenUsage usage;
  std::string content;
  std::string thought_text;
  std::vector<chat::ChatMessageBlock> blocks;
  // Shown ahead of the turn's own blocks in every block update.
  std::vector<chat::ChatMessageBlock> leading_blocks;
  std::optional<std::string> plan_text;
  // A character the CLI cut between two reply pieces, put back together.
  SplitPairs split_pairs;
  std::optional<std::string> session_id;
  std::optional<std::string> current_mode_id;
  std::optional<std::string> current_model_id;
  std::optional<std::string> stop_reason;
  std::map<std::string, AcpToolCallState> pending_tool_calls;
  // Approval request id to the position of its block.
  std::map<std::string, std::size_t> approval_index;
  // The position of the CLI's notice that it asks the model again.
  std::optional<std::size_t> retry_notice;
  // A loaded session replays its history as updates; while `replaying_history`
  // is set they are dropped, until the current prompt shows itself.
  bool current_turn_started = false;
  bool replaying_history = false;
};

// What every request of one turn is exchanged with.
struct GeminiExchange {
  process::MessageReader* reader = nullptr;
  process::StdinWriter writer;
  process::RequestIdCounter counter;
  EventSink* app = nullptr;
  std::string terminal_tab_id;
  std::string message_id;
  // From gemini_approval_mode.
  std::string approval_mode;
  process::ActiveTurn* active_turn = nullptr;
  // Where a request that asks the user waits; without it (unattended runs)
  // every request is answered from the approval mode.
  SharedPart<GeminiApprovals> approvals;
  // When set, answers what the mode leaves open; no one is asked.
  ApprovalDecider decider;
  // True once a waiting request should be answered "cancelled": the turn was
  // stopped or the CLI ended.
  std::function<bool()> stop_waiting = [] { return false; };
  // Stamped (unix milliseconds) with every message the CLI writes, for the
  // turn's idle limit; none when nothing watches it.
  std::shared_ptr<std::atomic<std::int64_t>> activity;
};

// The reply's end: a half still held for its partner is shown as U+FFFD.
void finish_gemini_reply_pieces(const GeminiExchange& exchange, GeminiTurnState& state);

// The error's start when the CLI's output ended while a request was open.
inline const std::string kGeminiClosedWhileWaiting = "Gemini ACP closed while waiting for ";

// Sends one request and reads until its response: the result (null when it
// has none) or the error text. `prompt` is given only with "session/prompt".
Expected<records::Json> handle_gemini_session_update(GeminiExchange& exchange, const std::string& method,
                                                     records::Json params, GeminiTurnState& state,
                                                     const std::optional<std::string>& prompt);

// "plan" for a turn that may not write or in plan mode; else the per-CLI
// permission override, the previous session's mode, or "auto_edit".
std::string gemini_approval_mode(const core::AcpSession& session, bool may_write,
                                 const std::optional<records::AgentTransportSession>& transport_session);
// The CLI's mode id for an approval mode: "autoEdit" for "auto_edit", "default"
// for a blank one, any other unchanged.
std::string gemini_acp_mode_id(const std::string& approval_mode);
// The approval mode name of a CLI mode id (the reverse).
std::string gemini_mode_name(const std::string& mode_id);

// The option the approval mode picks from a permission request's options,
// none when nothing fits.
std::optional<std::string> gemini_permission_option(const records::Json& options,
                                                    const std::string& approval_mode);

void merge_acp_tool_call(AcpToolCallState& call, const records::Json& payload);
// Moves a pending tool call into the block list as file changes and a tool block.
void finish_acp_tool_call(GeminiTurnState& state, const std::string& tool_call_id);

std::optional<std::string> acp_content_text(const records::Json& update);
std::optional<std::string> acp_plan_text(const records::Json& update);
bool json_list_has_id(const records::Json& list, const std::string& id);
bool json_list_has_model_id(const records::Json& list, const std::string& id);
// The string "path" of each item, in order.
std::vector<std::string> collect_json_item_paths(const records::Json& items);

}  // namespace quarrow::runtimes
