/*
 * Maps a tool's name and JSON input to the block the chat shows for that call, and keeps the
 * approval blocks of a turn. The lower-cased name picks the kind of block; a name without a branch
 * of its own becomes a generic tool block described by its summary. Blocks of tool calls start as
 * "running", and nothing here changes that status later. Whole-file writes also look at the disk,
 * so their diff depends on when the block is built, and the time the call began decides whether
 * the file still holds its old content. No state is kept between calls; the approval blocks and
 * their index belong to the caller.
 */
#include "runtimes/internal/claude_tool_blocks.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <utility>

#include "platform/ascii_text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/outside_file.hpp"
#include "process/jsonrpc.hpp"
#include "process/utf8_text.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/internal/command_label.hpp"
#include "runtimes/internal/diff_text.hpp"

namespace quarrow::runtimes {

using chat::ChatMessageBlock;
using records::Json;

namespace {

constexpr std::size_t kSummaryChars = 280;

// A missing key, a value of another type and an input that is not an object all give nullopt. An
// empty string counts as found, so in a list of keys it wins over the keys after it.
std::optional<std::string> input_text(const Json& input, const char* key) {
  if (!input.is_object()) return std::nullopt;
  auto it = input.find(key);
  if (it == input.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The first of the keys that holds a string.
std::optional<std::string> first_input_text(const Json& input, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (auto text = input_text(input, key)) return text;
  }
  return std::nullopt;
}

using records::prefixed;

// Joins without normalizing: "/w" and "a/../b" give "/w/a/../b". An absolute path is returned as
// written and ignores the working directory.
std::string resolve_path(std::string_view working_directory, std::string_view path) {
  std::filesystem::path p(path);
  if (p.is_absolute()) return std::string(path);
  return (std::filesystem::path(working_directory) / p).string();
}

ChatMessageBlock::FileChange file_change(std::string path, std::string diff, std::string change_type) {
  return {std::move(path), std::move(diff), std::move(change_type), std::nullopt, "running"};
}

}  // namespace

// The write check comes first, so a mode stored in the session or the tab can't lift a turn that
// may not write out of "plan".
std::string claude_permission_mode(const core::AcpSession& session, bool may_write,
                                   const std::optional<records::AgentTransportSession>& transport_session) {
  if (!may_write || session.plan_mode) return "plan";
  if (auto it = session.permission_mode.find("claude"); it != session.permission_mode.end())
    return it->second;
  if (transport_session && transport_session->permission_mode) return *transport_session->permission_mode;
  return "acceptEdits";
}

// The limit is tested only when a further character begins, so a text of exactly `max_chars`
// characters comes back whole. With a limit of 3, "héllo" gives "hél...": é takes two bytes but
// counts once, and the cut falls where the fourth character starts. The three dots come on top of
// the limit.
std::string trim_and_truncate(std::string_view text, std::size_t max_chars) {
  std::string trimmed = records::trim_unicode_whitespace(text);
  std::size_t chars = 0;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    // Count lead bytes only, so a cut never splits a character.
    if ((static_cast<unsigned char>(trimmed[i]) & 0xC0) == 0x80) continue;
    if (chars == max_chars) return trimmed.substr(0, i) + "...";
    ++chars;
  }
  return trimmed;
}

std::optional<std::string> claude_input_file_path(const Json& input) {
  return first_input_text(input, {"file_path", "path", "notebook_path"});
}

std::string status_or_running(std::optional<std::string> status) {
  return status ? std::move(*status) : std::string("running");
}

// For "bash" and the editing tools a missing key falls through to the JSON text at the end, so an
// approval still shows what is asked. "grep" and "task" return from their own branch and never
// reach that fallback.
std::optional<std::string> claude_tool_summary(std::string_view tool_name, const Json& input) {
  std::string name = ascii_lower(tool_name);
  if (name == "websearch") return prefixed("Query: ", input_text(input, "query"));
  if (name == "webfetch") return prefixed("URL: ", input_text(input, "url"));
  if (name == "read") return prefixed("Read ", claude_input_file_path(input));
  if (name == "glob") return prefixed("Pattern: ", input_text(input, "pattern"));
  // What an approval asks about, instead of the whole input as JSON.
  if (name == "bash") {
    auto command = input_text(input, "command");
    if (command) return prefixed("命令：", trim_and_truncate(*command, kSummaryChars));
  }
  if (name == "edit" || name == "multiedit" || name == "write" || name == "notebookedit") {
    if (auto path = claude_input_file_path(input)) return prefixed("文件：", path);
  }
  if (name == "grep") {
    auto pattern = prefixed("Pattern: ", first_input_text(input, {"pattern", "query"}));
    auto path = prefixed("Path: ", claude_input_file_path(input));
    if (pattern && path) return *pattern + "\n" + *path;
    return pattern ? pattern : path;
  }
  if (name == "task") {
    auto description = input_text(input, "description");
    // No summary here lets the sub-agent block fall back to the tool's name.
    if (!description) return std::nullopt;
    return trim_and_truncate(*description, kSummaryChars);
  }
  auto text = process::json_value_text(input);
  if (!text) return std::nullopt;
  return trim_and_truncate(*text, kSummaryChars);
}

namespace {

// Whether the file was changed at or after the call began: the tool wrote it.
bool changed_since(const std::string& file, std::optional<std::chrono::system_clock::time_point> called_at) {
  // Without a start time or a readable file status the answer is false, and callers then treat
  // what is on disk as the old content. For a call begun at 12:00:05.2, a change at 12:00:05.3
  // counts as the tool's own, while one at 12:00:05.1 was there before.
  if (!called_at) return false;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  const auto changed =
      std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return changed >= *called_at;
}

}  // namespace

std::string build_write_diff(std::string_view working_directory, std::string_view path,
                             std::string_view new_text,
                             std::optional<std::chrono::system_clock::time_point> called_at) {
  // Stays empty when the file already holds the tool's text: comparing that text with itself would
  // show no change at all. A failed read leaves it empty too, so a new file and an unreadable one
  // get the same kind of diff.
  std::optional<std::string> old_text;
  const std::string file = resolve_path(working_directory, path);
  if (!changed_since(file, called_at)) {
    auto bytes = read_outside_utf8(file, kOutsideFileBytes);
    if (bytes.ok()) old_text = std::move(*bytes);
  }
  return build_diff_text(path, old_text, new_text);
}

ChatMessageBlock claude_tool_use_block(std::string_view block_type, const std::string& tool_name,
                                       std::optional<std::string> source, const Json& input,
                                       std::string_view working_directory,
                                       std::optional<std::chrono::system_clock::time_point> called_at) {
  std::string name = ascii_lower(tool_name);
  if (name == "bash") {
    // Without a command the tool's name stands in, so the block and its label have something to
    // show.
    std::string command = input_text(input, "command").value_or(tool_name);
    std::string label = command_label(command, nullptr);
    return ChatMessageBlock::Command{std::move(label), std::move(command),
                                     "running",        first_input_text(input, {"cwd", "workdir"}),
                                     std::nullopt,     std::nullopt};
  }
  // The diff covers just the replaced fragment taken from the input; the file itself is not read,
  // so the working directory and the start time play no part.
  if (name == "edit" || name == "multiedit") {
    std::string path = claude_input_file_path(input).value_or("(unknown file)");
    auto old_text = first_input_text(input, {"old_string", "old_text"});
    std::string new_text = first_input_text(input, {"new_string", "new_text"}).value_or("");
    std::string diff = build_diff_text(path, old_text, new_text);
    return file_change(std::move(path), std::move(diff), "update");
  }
  if (name == "write") {
    std::string path = claude_input_file_path(input).value_or("(unknown file)");
    const std::string file = resolve_path(working_directory, path);
    // Uses the same test as build_write_diff, so type and diff agree: a file changed since the
    // call began is an "add" with no old text. If the file exists and was last changed before the
    // call, it is an "update" against its old content.
    std::string change_type = path_exists(file) && !changed_since(file, called_at) ? "update" : "add";
    std::string content = first_input_text(input, {"content", "text"}).value_or("");
    std::string diff = build_write_diff(working_directory, path, content, called_at);
    return file_change(std::move(path), std::move(diff), std::move(change_type));
  }
  if (name == "notebookedit") {
    std::string path = claude_input_file_path(input).value_or("(unknown notebook)");
    std::string content = first_input_text(input, {"new_source", "content"}).value_or("");
    std::string diff = build_write_diff(working_directory, path, content, called_at);
    return file_change(std::move(path), std::move(diff), "update");
  }
  if (name == "task" || name == "agent") {
    std::string label =
        first_input_text(input, {"subagent_type", "agent", "type", "name"}).value_or(tool_name);
    // Without an id of its own the call gets one from the lower-cased name and the label: "Task"
    // with subagent_type "reviewer" becomes "task:reviewer". It must be built before `label` is
    // moved into the block.
    std::string id = first_input_text(input, {"task_id", "taskId"}).value_or(name + ":" + label);
    std::string description = claude_tool_summary(tool_name, input).value_or(tool_name);
    return ChatMessageBlock::Subagent{std::move(id), std::move(label), std::move(description),
                                      "running",     "claude",         tool_name};
  }
  if (block_type == "tool_use") source.reset();
  return ChatMessageBlock::Tool{tool_name, std::move(source), "running",
                                claude_tool_summary(tool_name, input)};
}

// `request_index` holds positions in `blocks`, so an entry points to the right block only while
// nothing before that block is removed or reordered.
void upsert_claude_approval_block(std::vector<ChatMessageBlock>& blocks,
                                  std::map<std::string, std::size_t>& request_index,
                                  ChatMessageBlock::ApprovalRequest request) {
  request.provider = "claude";
  // Copied before the request is moved into the list, because the index still needs it as its key.
  std::string id = request.request_id;
  // A recorded position can lie past the end once blocks were dropped. With position 5 on record
  // and 3 blocks left, the request is appended at 3 and the old entry is overwritten, which is why
  // the last line uses insert_or_assign rather than a plain insert.
  if (auto it = request_index.find(id); it != request_index.end() && it->second < blocks.size()) {
    blocks[it->second] = std::move(request);
    return;
  }
  blocks.push_back(std::move(request));
  request_index.insert_or_assign(std::move(id), blocks.size() - 1);
}

}  // namespace quarrow::runtimes
