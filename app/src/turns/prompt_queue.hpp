#pragma once
// The commands of the prompt a tab holds behind its running turn: each change
// goes to every page as "chat-queue-changed", so every page shows it, and the
// one page that takes it after the turn sends it.

#include <optional>
#include <string>
#include <vector>

#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "records/page_event.hpp"
#include "storage/prompt_queue.hpp"

namespace quarrow::turns {

struct ChatQueueChange {
  std::string terminal_tab_id;
  std::optional<storage::QueuedChatMessage> queued;
};
inline constexpr records::PageEvent<ChatQueueChange> kChatQueueEvent{"chat-queue-changed"};

struct TakenQueuedMessage {
  bool taken = false;
};

inline constexpr const char* kQueueFull = "这个标签页已有一条排队的提示词。";

Status queue_chat_message(const EventSinkPtr& app, const storage::TerminalStorage& storage,
                          const storage::QueuedChatMessage& request);
Expected<std::vector<storage::QueuedChatMessage>> load_queued_chat_messages(
    const storage::TerminalStorage& storage);
Expected<TakenQueuedMessage> take_queued_chat_message(const EventSinkPtr& app,
                                                      const storage::TerminalStorage& storage,
                                                      const std::string& terminal_tab_id,
                                                      const std::string& id);
Status clear_queued_chat_message(const EventSinkPtr& app, const storage::TerminalStorage& storage,
                                 const std::string& terminal_tab_id);

}  // namespace quarrow::turns

template <>
struct quarrow::records::Record<quarrow::turns::ChatQueueChange> {
  using T = quarrow::turns::ChatQueueChange;
  static constexpr std::string_view name = "ChatQueueChange";
  static constexpr auto fields() {
    return FieldList{field("terminalTabId", &T::terminal_tab_id), field("queued", &T::queued)};
  }
};

template <>
struct quarrow::records::Record<quarrow::turns::TakenQueuedMessage> {
  using T = quarrow::turns::TakenQueuedMessage;
  static constexpr std::string_view name = "TakenQueuedMessage";
  static constexpr auto fields() { return FieldList{field("taken", &T::taken)}; }
};
