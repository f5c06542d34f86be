#pragma once
// The read side of the Claude CLI's stream-json protocol: one parsed output
// line at a time, kept in the turn's state, streamed to the page as
// "stream-chunk" events, and the CLI's tool permission requests answered on
// its standard input (at once for a tab in automatic approval, else after
// asking the user through an approval block).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "chat/chat_requests.hpp"
#include "core/app_store_parts.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "platform/poison_mutex.hpp"
#include "process/jsonrpc.hpp"
#include "records/text_cut.hpp"
#include "runtimes/approval_registries.hpp"
#include "runtimes/internal/split_pairs.hpp"
#include "runtimes/token_usage.hpp"

namespace quarrow::runtimes {

// The most of one text of a tool's input that a card keeps.
inline constexpr std::size_t kToolInputStringBytes = std::size_t{2} * 1024 * 1024;

// A content block of the current message that is still streaming.
struct ContentBlockProgress {
  enum class Kind { Text, Thinking, ToolUse };
  Kind kind = Kind::Text;
  std::string text;  // the text or thinking received so far
  // Tool uses only.
  std::string tool_name;
  std::string block_type;
  // The input's JSON as it streams, its long strings cut (a Write of 5 MB
  // still shows its path).
  records::JsonStringCutter input_json{kToolInputStringBytes, process::kTurnStreamLineBytes};
  std::optional<std::string> server;
  std::size_t position = 0;
  std::chrono::system_clock::time_point called_at;
};

struct ClaudeTurnState {
  TokenUsage usage;
  std::string content_text;
  std::vector<chat::ChatMessageBlock> blocks;
  std::vector<std::string> diagnostic_lines;
  std::optional<std::string> session_id;
  std::optional<std::string> turn_id;
  std::optional<std::string> model;
  std::optional<std::string> permission_mode;
  std::optional<std::string> stop_reason;
  std::optional<std::string> result_text;
  std::map<std::uint64_t, ContentBlockProgress> content_blocks_by_index;
  std::map<std::string, std::size_t> block_index_by_tool_use_id;
  std::map<std::string, std::size_t> block_index_by_request_id;
  bool is_error = false;
  bool result_received = false;
  // Where the text and blocks stood when the message still streaming began:
  // when the CLI retries its request, what that message added is dropped.
  struct Mark {
    std::size_t content_size = 0;
    std::size_t block_count = 0;
  };
  std::optional<Mark> open_message;
  // The position of the status block of the CLI's latest retry notice.
  std::optional<std::size_t> retry_notice;
  // A character the CLI cut between two text deltas, put back together; the
  // halves at the string edges of the line being handled.
  SplitPairs split_pairs;
  records::EdgeHalves line_edges;
  // Whether the line being handled had its long strings cut: what it holds
  // is not the CLI's whole text, and is never sent back to it.
  bool line_cut = false;
};

// What every event of one turn is handled with.
struct ClaudeStreamContext {
  EventSink* app = nullptr;
  process::StdinWriter stdin_writer;
  std::string terminal_tab_id;
  std::string message_id;
  std::string workspace_root;
  SharedPart<core::ClaudeApprovalRules> approval_rules;
  SharedPart<PendingApprovals> pending_approvals;
  // When set, answers every permission request; the turn it may end.
  ApprovalDecider decider;
  process::ActiveTurn* active_turn = nullptr;
  // Shown ahead of the turn's own blocks in every block update (an
  // orchestration's plan while Claude writes its answer).
  std::vector<chat::ChatMessageBlock> leading_blocks;
  // True once a waiting permission request should end as a deny: the turn
  // was interrupted or unregistered, or the CLI ended.
  std::function<bool()> stop_waiting = [] { return false; };
};

// Fails only with "Claude permission request missing request_id", a poisoned
// pending-approvals lock, or the write error of a permission answer.
Status handle_claude_stream_event(const ClaudeStreamContext& context, const records::Json& event,
                                  ClaudeTurnState& state);

// The status text of a retry notice ("system" of subtype "api_retry").
std::string claude_retry_text(const records::Json& event);

// The "control_response" line that answers one permission request. An allow
// passes the request's own input back unchanged; an input Quarrow only has
// cut (`input_whole` false) is not passed at all, and the CLI runs its own.
records::Json claude_permission_response(const std::string& request_id, chat::ApprovalDecision decision,
                                         const std::optional<std::string>& tool_use_id,
                                         const records::Json& input, bool input_whole = true);

}  // namespace quarrow::runtimes
