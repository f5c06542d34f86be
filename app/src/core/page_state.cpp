/*
 * Saves the page state through the storage layer and sends the stored result to the pages when a
 * save changed it.
 */
#include "core/page_state.hpp"

#include "storage/page_state_store.hpp"

namespace quarrow::core {

Status save_page_state(const EventSinkPtr& app, const storage::TerminalStorage& storage,
                       const storage::PersistedTerminalState& state,
                       const std::optional<std::uint64_t>& revision) {
  auto saved = storage::save_terminal_state(storage, state, revision);
  if (!saved) return Error{saved.error()};
  if (saved->changed) announce_page_state(app.get(), storage);
  return {};
}

Expected<PageStateRevision> load_page_state_revision(const storage::TerminalStorage& storage) {
  auto revision = storage::load_page_state_revision(storage);
  if (!revision) return std::move(revision).take_error();
  return PageStateRevision{*revision};
}

void announce_page_state(EventSink* app, const storage::TerminalStorage& storage) {
  if (!app) return;
  // Read back from storage, not taken from the caller, because a merged save can differ from what
  // the page sent. A failed read sends nothing and leaves the save's success untouched.
  auto stored = storage::load_page_state(storage);
  // A page that misses it reads the state again when it reconnects.
  if (stored)
    app->emit(kTerminalStateEvent.name,
              records::to_json_compact(PageStateChange{stored->revision, stored->state}));
}

}  // namespace quarrow::core
