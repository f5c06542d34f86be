#pragma once
// A reply's end as the page records it, for the side that runs the turn to
// record it the same: the finished message, the note after an interrupted
// reply, the working memory and the context boundary a tab keeps per CLI.

#include <optional>
#include <string>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "chat/stored_message.hpp"
#include "records/transport_session.hpp"

namespace quarrow::turns {

// What the turn's end gives the reply: its final event's fields, the final
// text already without the images taken out of it.
struct FinishedReply {
  std::string text;
  std::optional<std::string> content_format;
  std::optional<std::vector<chat::ChatMessageBlock>> blocks;
  std::optional<std::int32_t> exit_code;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::string> transport_kind;
  std::optional<std::uint64_t> prompt_tokens;
  std::optional<std::uint64_t> completion_tokens;
  std::optional<std::uint64_t> total_tokens;
  bool interrupted_by_user = false;
};

inline constexpr const char* kUserInterruptedText = "用户中断回复";

// The reply `target` (as it streamed) once finished.
chat::PersistedChatMessage finished_message(const chat::PersistedChatMessage& target,
                                            const FinishedReply& reply);

// The system note that follows a reply the user interrupted, at `now`.
chat::PersistedChatMessage interrupted_note(const std::optional<std::string>& cli_id, const std::string& now);

// A message id as the page makes them: "msg-<milliseconds>-<uuid>".
std::string page_message_id();

// What the newest 120 of `messages` show of the work: files, commands,
// errors, build status and the CLIs that took part.
chat::PersistedWorkingMemorySnapshot working_memory_of(
    const std::vector<chat::PersistedChatMessage>& messages, const std::string& now);

// The session as the page normalises it for a tab: the CLI's own transport
// kind when the CLI gave none.
records::AgentTransportSession normalized_transport_session(records::AgentTransportSession session);

}  // namespace quarrow::turns
