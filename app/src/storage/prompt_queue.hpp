#pragma once
// The prompt a tab holds behind its running turn, kept in the store so that a
// reload, another page and a restart find it: one per tab, taken once.

#include <optional>
#include <string>
#include <vector>

#include "chat/chat_requests.hpp"
#include "platform/expected.hpp"
#include "records/record_kit.hpp"
#include "storage/store_connection.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::storage {

struct QueuedChatMessage {
  std::string id;
  std::string terminal_tab_id;
  std::string text;
  std::vector<PersistedChatAttachment> attachments;
  std::string cli_id;
  std::optional<SelectedCustomAgent> selected_agent;
  std::string queued_at;
  // What the page would have sent at the time it queued: the prompt the CLI
  // receives (agent and file references added), the text the conversation
  // shows, and the turns before the one it waits behind.
  std::optional<std::string> prompt;
  std::optional<std::string> content;
  std::vector<chat::ChatContextTurn> recent_turns;
};

// False (nothing changes) when the tab holds one already.
Expected<bool> queue_chat_message(const TerminalStorage& storage, const QueuedChatMessage& prompt);
// Every tab's, in the order of the tab ids.
Expected<std::vector<QueuedChatMessage>> load_queued_chat_messages(const TerminalStorage& storage);
// The tab's prompt, taken: nothing when it holds none.
Expected<std::optional<QueuedChatMessage>> take_next_queued_chat_message(const TerminalStorage& storage,
                                                                         const std::string& terminal_tab_id);
// True when the tab held one.
Expected<bool> clear_queued_chat_message(const TerminalStorage& storage, const std::string& terminal_tab_id);

}  // namespace quarrow::storage

template <>
struct quarrow::records::Record<quarrow::storage::QueuedChatMessage> {
  using T = quarrow::storage::QueuedChatMessage;
  static constexpr std::string_view name = "QueuedChatMessage";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id),
                     field("terminalTabId", &T::terminal_tab_id),
                     field("text", &T::text),
                     field("attachments", &T::attachments, use_default),
                     field("cliId", &T::cli_id),
                     field("selectedAgent", &T::selected_agent, use_default),
                     field("queuedAt", &T::queued_at),
                     field("prompt", &T::prompt, use_default),
                     field("content", &T::content, use_default),
                     field("recentTurns", &T::recent_turns, use_default)};
  }
};
