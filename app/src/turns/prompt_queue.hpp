#pragma once
// The commands of the prompt a tab holds behind its running turn: each change
// goes to every page as "chat-queue-changed", so every page shows it; the
// native side runs it when the turn ends (queued_turn.hpp).

#include <optional>
#include <string>
#include <vector>

#include "core/app_store.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "records/page_event.hpp"
#include "storage/prompt_queue.hpp"

namespace quarrow::turns {

struct ChatQueueChange {
  std::string terminal_tab_id;
  std::optional<storage::QueuedChatMessage> queued;
  // Why the queued prompt did not run (it stays queued, or went to no queue).
  std::optional<std::string> refusal;
};
inline constexpr records::PageEvent<ChatQueueChange> kChatQueueEvent{"chat-queue-changed"};

inline constexpr const char* kQueueFull = "这个标签页已有一条排队的提示词。";

// A tab that is free by the time the prompt arrives runs it at once.
Status queue_chat_message(const EventSinkPtr& app, core::AppStore& store,
                          const storage::QueuedChatMessage& request);
Expected<std::vector<storage::QueuedChatMessage>> load_queued_chat_messages(
    const storage::TerminalStorage& storage);
Status clear_queued_chat_message(const EventSinkPtr& app, const storage::TerminalStorage& storage,
                                 const std::string& terminal_tab_id);

}  // namespace quarrow::turns

template <>
struct quarrow::records::Record<quarrow::turns::ChatQueueChange> {
  using T = quarrow::turns::ChatQueueChange;
  static constexpr std::string_view name = "ChatQueueChange";
  static constexpr auto fields() {
    return FieldList{field("terminalTabId", &T::terminal_tab_id), field("queued", &T::queued),
                     field("refusal", &T::refusal, use_default)};
  }
};
