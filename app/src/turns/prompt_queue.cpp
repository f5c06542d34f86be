#include "turns/prompt_queue.hpp"

namespace quarrow::turns {

namespace {

void tell(const EventSinkPtr& app, const std::string& tab, std::optional<storage::QueuedChatMessage> queued) {
  if (app) app->emit(kChatQueueEvent.name, records::to_json_compact(ChatQueueChange{tab, std::move(queued)}));
}

}  // namespace

Status queue_chat_message(const EventSinkPtr& app, const storage::TerminalStorage& storage,
                          const storage::QueuedChatMessage& request) {
  auto queued = storage::queue_chat_message(storage, request);
  if (!queued) return Error{queued.error()};
  if (!*queued) return Error{kQueueFull};
  tell(app, request.terminal_tab_id, request);
  return {};
}

Expected<std::vector<storage::QueuedChatMessage>> load_queued_chat_messages(
    const storage::TerminalStorage& storage) {
  return storage::load_queued_chat_messages(storage);
}

Expected<TakenQueuedMessage> take_queued_chat_message(const EventSinkPtr& app,
                                                      const storage::TerminalStorage& storage,
                                                      const std::string& terminal_tab_id,
                                                      const std::string& id) {
  auto taken = storage::take_queued_chat_message(storage, terminal_tab_id, id);
  if (!taken) return std::move(taken).take_error();
  if (*taken) tell(app, terminal_tab_id, std::nullopt);
  return TakenQueuedMessage{*taken};
}

Status clear_queued_chat_message(const EventSinkPtr& app, const storage::TerminalStorage& storage,
                                 const std::string& terminal_tab_id) {
  auto cleared = storage::clear_queued_chat_message(storage, terminal_tab_id);
  if (!cleared) return Error{cleared.error()};
  if (*cleared) tell(app, terminal_tab_id, std::nullopt);
  return {};
}

}  // namespace quarrow::turns
