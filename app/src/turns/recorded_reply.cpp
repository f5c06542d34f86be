/*
 * Builds what is recorded when a reply ends: the finished message, the note of a user's
 * interruption and the working memory drawn from a list of messages. For the finished message the
 * reply's own values come first, and gaps in text, blocks, transport kind and token counts are
 * filled from the message it completes. Working memory is worked out anew from the messages on
 * each call, so nothing is carried over between calls.
 */
#include "turns/recorded_reply.hpp"

#include <algorithm>

#include "chat/cli_text.hpp"
#include "platform/ids.hpp"
#include "platform/time_text.hpp"
#include "runtimes/transport_session.hpp"

namespace quarrow::turns {

namespace {

using Block = chat::ChatMessageBlock;

inline constexpr const char* kInterruptedNoText =
    "Response interrupted before completion. You can retry this prompt.";

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// /\b(?:build|compile|test|check|lint)\b/i
bool names_a_build(std::string_view command) {
  static constexpr std::string_view kWords[] = {"build", "compile", "test", "check", "lint"};
  for (std::size_t at = 0; at < command.size(); ++at) {
    // A word must start and end at a boundary, and "_" counts as part of a word: "npm run test"
    // and "test-all" match, while "latest", "tests" and "test_all" do not.
    if (at > 0 && word_char(command[at - 1])) continue;
    for (std::string_view word : kWords) {
      if (command.size() - at < word.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < word.size() && same; ++k) {
        char c = command[at + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        same = c == word[k];
      }
      const std::size_t end = at + word.size();
      if (same && (end == command.size() || !word_char(command[end]))) return true;
    }
  }
  return false;
}

// The first `limit` UTF-16 units, one fewer where the cut would split a pair.
std::string cut_at_code_point(std::string_view text, std::size_t limit) {
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = 0;
    const std::uint32_t cp = chat::code_point_at(text, at, length);
    // Characters from 0x10000 up take two units. With limit 3, "ab" and an emoji give "ab", as the
    // emoji would need a fourth unit.
    const std::size_t width = cp >= 0x10000 ? 2 : 1;
    if (units + width > limit) break;
    units += width;
    at += length;
  }
  return std::string(text.substr(0, at));
}

template <class T>
std::vector<T> last(const std::vector<T>& items, std::size_t n) {
  return items.size() <= n ? items
                           : std::vector<T>(items.end() - static_cast<std::ptrdiff_t>(n), items.end());
}

}  // namespace

chat::PersistedChatMessage finished_message(const chat::PersistedChatMessage& target,
                                            const FinishedReply& reply) {
  chat::PersistedChatMessage out = target;
  std::string text = reply.text;
  // The raw text is preferred to `content`, because the text chosen here is normalised again
  // below.
  if (text.empty())
    text = target.raw_content && !target.raw_content->empty() ? *target.raw_content : target.content;
  // A list given by the reply replaces the target's even when it is empty.
  std::optional<std::vector<Block>> blocks = reply.blocks ? reply.blocks : target.blocks;
  out.transport_kind = reply.transport_kind ? reply.transport_kind : target.transport_kind;
  out.is_streaming = false;
  // Exit code and duration are taken as given, even when unset; the token counts below fall back
  // to the target's.
  out.exit_code = reply.exit_code;
  out.duration_ms = reply.duration_ms;
  out.prompt_tokens = reply.prompt_tokens ? reply.prompt_tokens : target.prompt_tokens;
  out.completion_tokens = reply.completion_tokens ? reply.completion_tokens : target.completion_tokens;
  out.total_tokens = reply.total_tokens ? reply.total_tokens : target.total_tokens;
  // Text of whitespace alone counts as nothing. An interrupted reply that has some text or a block
  // skips this branch and is recorded like a completed one, so partial output is not lost.
  const bool nothing_kept = chat::js_trim(text).empty() && (!blocks || blocks->empty());
  if (reply.interrupted_by_user && nothing_kept) {
    out.raw_content = kInterruptedNoText;
    out.content = chat::normalize_cli_text(kInterruptedNoText);
    out.content_format = "log";
    out.blocks = std::vector<Block>{Block{Block::Status{"warning", kInterruptedNoText}}};
    return out;
  }
  out.raw_content = text;
  out.content = chat::normalize_cli_text(text);
  out.content_format =
      reply.content_format ? *reply.content_format : std::string(chat::classify_cli_text(text));
  out.blocks = std::move(blocks);
  return out;
}

chat::PersistedChatMessage interrupted_note(const std::optional<std::string>& cli_id,
                                            const std::string& now) {
  chat::PersistedChatMessage note;
  note.id = page_message_id();
  note.role = "system";
  note.cli_id = cli_id;
  note.timestamp = now;
  note.content = kUserInterruptedText;
  note.raw_content = kUserInterruptedText;
  note.exit_code = 130;
  return note;
}

// The UUID keeps ids apart when two are made in the same millisecond, as can happen for a prompt
// and its reply.
std::string page_message_id() { return "msg-" + std::to_string(now_unix_millis()) + "-" + new_uuid(); }

chat::PersistedWorkingMemorySnapshot working_memory_of(
    const std::vector<chat::PersistedChatMessage>& messages, const std::string& now) {
  chat::PersistedWorkingMemorySnapshot memory;
  memory.build_status = "unknown";
  std::vector<std::string> files;
  std::vector<std::string> commands;
  std::vector<std::string> errors;
  // Only the newest 120 messages count: with 130, the scan starts at index 10.
  const std::size_t from = messages.size() > 120 ? messages.size() - 120 : 0;
  for (std::size_t i = from; i < messages.size(); ++i) {
    const auto& m = messages[i];
    if (m.cli_id && !m.cli_id->empty() &&
        std::find(memory.contributing_clis.begin(), memory.contributing_clis.end(), *m.cli_id) ==
            memory.contributing_clis.end())
      memory.contributing_clis.push_back(*m.cli_id);
    if (!m.blocks) continue;
    for (const auto& block : *m.blocks) {
      if (const auto* change = std::get_if<Block::FileChange>(&block.value)) {
        // A file keeps the place of its first change, so a later change does not move it towards
        // the end, which is the part that `last` keeps.
        if (std::find(files.begin(), files.end(), change->path) == files.end()) files.push_back(change->path);
      } else if (const auto* command = std::get_if<Block::Command>(&block.value)) {
        commands.push_back(command->command);
        // A command without an exit code is listed but touches neither the errors nor the build
        // status.
        if (command->exit_code && *command->exit_code != 0)
          errors.push_back(command->command + ": exit " + std::to_string(*command->exit_code));
        // The latest matching command decides: a test with exit code 1 followed by a build with 0
        // leaves "passing". With none, the status stays "unknown".
        if (command->exit_code && names_a_build(command->command))
          memory.build_status = *command->exit_code == 0 ? "passing" : "failing";
      } else if (const auto* status = std::get_if<Block::Status>(&block.value)) {
        if (status->level == "error") errors.push_back(cut_at_code_point(status->text, 200));
      }
    }
  }
  // The limits drop the oldest entries and keep the order: of 35 files, the last 30 remain.
  memory.modified_files = last(files, 30);
  memory.active_errors = last(errors, 8);
  memory.recent_commands = last(commands, 10);
  memory.updated_at = now;
  return memory;
}

records::AgentTransportSession normalized_transport_session(records::AgentTransportSession session) {
  // Only an empty kind is filled in from the CLI id; one already set is kept.
  if (session.kind.empty()) session.kind = runtimes::transport_kind_for_cli(session.cli_id);
  return session;
}

}  // namespace quarrow::turns
