#include "core/settings_revisions.hpp"

#include "core/core_commands.hpp"
#include "core/settings_normalize.hpp"

namespace quarrow::core {

Expected<SettingsRevision> load_settings_revision(AppStore& store) {
  auto guard = store.settings->lock();
  if (!guard) return poisoned_lock_error();
  auto revisions = store.settings_revisions->lock();
  if (!revisions) return poisoned_lock_error();
  // As get_settings hands them out, so what is kept is what the page reads.
  normalize_app_settings(**guard);
  (*revisions)->know(**guard);
  return SettingsRevision{(*revisions)->revision()};
}

Expected<std::uint64_t> settings_changed(AppStore& store, const records::AppSettings& stored) {
  auto revisions = store.settings_revisions->lock();
  if (!revisions) return poisoned_lock_error();
  return (*revisions)->changed(stored);
}

void announce_settings(EventSink* app, const SettingsChange& change) {
  if (app) app->emit(kSettingsEvent.name, records::to_json_compact(change));
}

}  // namespace quarrow::core
