#pragma once
// Chat messages after the page or an automation run hands them over: append,
// stream progress, block updates, deletion, and the message event log.

#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "storage/store_connection.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::storage {

Status append_chat_messages(const TerminalStorage& storage, const MessageEventsAppendRequest& request);
Status append_message_seeds(const TerminalStorage& storage, const std::vector<MessageSessionSeed>& seeds);
Status update_chat_message_stream(const TerminalStorage& storage, const MessageStreamUpdateRequest& request);
// A stream update as what changed since the stored text. Fails, changing
// nothing, when a kept length is past the end of the stored text or inside
// one of its characters: the page then sends the whole text again.
Status append_chat_message_stream(const TerminalStorage& storage, const MessageStreamAppendRequest& request);
Status update_chat_message_blocks(const TerminalStorage& storage, const MessageBlocksUpdateRequest& request);
Status delete_chat_message_record(const TerminalStorage& storage, const MessageDeleteRequest& request);
// What a reply whose program was killed mid-stream says, as the page says it.
inline constexpr const char* kInterruptedNoText =
    "Response interrupted before completion. You can retry this prompt.";
inline constexpr const char* kInterruptedPartial =
    "Streaming stopped before completion. This response may be partial.";
// An approval such a reply still waits on: nothing is left to answer it.
inline constexpr const char* kApprovalExpired = "expired";

// At start, when no turn can be running: every reply still marked streaming
// is closed as the page closes a stale one (its text, or the notice that it
// has none, its pending approvals expired, a warning block, exit code 1
// unless it had one), so every reader of the store agrees. The number of
// replies closed.
Expected<std::size_t> close_interrupted_messages(const TerminalStorage& storage);

// Removes the tab's conversation, its event log and its recall chunks, and the
// tab's task binding (the task itself when no other tab is bound to it).
// The tabs that have a stored conversation, in no order.
Expected<std::vector<std::string>> tabs_with_conversations(const TerminalStorage& storage);
Status delete_chat_session_by_tab(const TerminalStorage& storage, const std::string& terminal_tab_id);

}  // namespace quarrow::storage
