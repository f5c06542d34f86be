#pragma once
// Claude tool calls as chat blocks (commands, file changes with a diff,
// sub-agents, other tools with a one-line summary), the approval blocks of its
// permission prompts, and the permission mode of a Claude turn. Tool names are
// compared after ASCII lower-casing; an input key counts only when it holds a
// string. Write and NotebookEdit read the target file's old content.

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "core/app_store_parts.hpp"
#include "records/json_text.hpp"
#include "records/transport_session.hpp"

namespace quarrow::runtimes {

// "plan" when the turn may not write or the session is in plan mode; else the
// session's permission mode for "claude", else the tab's stored mode, else
// "acceptEdits". `session` is the turn's own value, not the shared state.
std::string claude_permission_mode(const core::AcpSession& session, bool may_write,
                                   const std::optional<records::AgentTransportSession>& transport_session);

// The block of one tool call. `source` (an MCP server name, say) is kept on a
// generic tool block only when the content block type is not "tool_use".
// `called_at`: when the call began to stream; the CLI may run it before the
// stream has ended, and a file it changed since holds the tool's own text.
chat::ChatMessageBlock claude_tool_use_block(
    std::string_view block_type, const std::string& tool_name, std::optional<std::string> source,
    const records::Json& input, std::string_view working_directory,
    std::optional<std::chrono::system_clock::time_point> called_at = {});

// A one-line summary of the input ("Query: ...", "Read <file>", ...), or the
// input's JSON text cut to 280 characters for tools without a rule of their own.
std::optional<std::string> claude_tool_summary(std::string_view tool_name, const records::Json& input);

// Trimmed, and cut to `max_chars` characters with "..." appended when longer.
std::string trim_and_truncate(std::string_view text, std::size_t max_chars);

// The first of "file_path", "path", "notebook_path" that holds a string.
std::optional<std::string> claude_input_file_path(const records::Json& input);

std::string status_or_running(std::optional<std::string> status);

// Replaces the block of a re-sent prompt in place, else appends it and records
// its position. The block's provider becomes "claude".
void upsert_claude_approval_block(std::vector<chat::ChatMessageBlock>& blocks,
                                  std::map<std::string, std::size_t>& request_index,
                                  chat::ChatMessageBlock::ApprovalRequest request);

// The diff of replacing the whole file (relative paths resolved against the
// working directory); an unreadable or non-UTF-8 file counts as no old text,
// and so does one changed at or after `called_at`.
std::string build_write_diff(std::string_view working_directory, std::string_view path,
                             std::string_view new_text,
                             std::optional<std::chrono::system_clock::time_point> called_at = {});

}  // namespace quarrow::runtimes
