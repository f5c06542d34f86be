/*
 * Stores, lists and clears the prompts that wait behind tabs, and emits a change to the pages only
 * after storage has confirmed it.
 */
#include "turns/prompt_queue.hpp"

#include "turns/queued_turn.hpp"

namespace quarrow::turns {

namespace {

void tell(const EventSinkPtr& app, const std::string& tab, std::optional<storage::QueuedChatMessage> queued) {
  if (app)
    app->emit(kChatQueueEvent.name,
              records::to_json_compact(ChatQueueChange{tab, std::move(queued), std::nullopt}));
}

}  // namespace

Status queue_chat_message(const EventSinkPtr& app, core::AppStore& store,
                          const storage::QueuedChatMessage& request) {
  auto queued = storage::queue_chat_message(store.storage, request);
  if (!queued) return Error{queued.error()};
  if (!*queued) return Error{kQueueFull};
  // Emitted before the run below, which announces an empty queue once it takes the prompt; the
  // other order would leave pages showing a prompt already gone.
  tell(app, request.terminal_tab_id, request);
  // The turn it was to wait behind may have ended while it was on its way.
  run_queued_prompt(app, store, request.terminal_tab_id);
  return {};
}

Expected<std::vector<storage::QueuedChatMessage>> load_queued_chat_messages(
    const storage::TerminalStorage& storage) {
  return storage::load_queued_chat_messages(storage);
}

Status clear_queued_chat_message(const EventSinkPtr& app, const storage::TerminalStorage& storage,
                                 const std::string& terminal_tab_id) {
  auto cleared = storage::clear_queued_chat_message(storage, terminal_tab_id);
  if (!cleared) return Error{cleared.error()};
  // When storage reports that nothing was cleared, the call still succeeds but no event goes out.
  if (*cleared) tell(app, terminal_tab_id, std::nullopt);
  return {};
}

}  // namespace quarrow::turns
