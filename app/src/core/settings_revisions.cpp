/*
 * Ties the in-memory revision counter of the settings to a small file, so that the count can go on
 * after a restart. settings_changed steps the revision and writes it with a hash of the settings
 * text; resume_settings_revision takes it up again only if that hash still fits. Where both locks
 * are taken here, the settings lock comes first and the revisions lock second.
 */
#include "core/settings_revisions.hpp"

#include "core/core_commands.hpp"
#include "core/settings_normalize.hpp"
#include "core/state_files.hpp"
#include "platform/atomic_file.hpp"
#include "platform/content_hash.hpp"
#include "platform/instance_lock.hpp"
#include "storage/store_answers.hpp"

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

namespace {

constexpr const char* kSettingsRevisionFile = "settings-revision.json";

// Hashes the text the record serializes to, not the bytes on disk, so writing and resuming compare
// like with like.
std::string file_version_of(const records::AppSettings& settings) {
  return content_version(records::settings_file_text(settings));
}

}  // namespace

// For a caller that already holds the revisions lock; it takes none itself.
std::uint64_t settings_changed(RecordRevisions<records::AppSettings>& revisions,
                               const records::AppSettings& stored) {
  const std::uint64_t revision = revisions.changed(stored);
  // Without it a restart starts anew, and a page's next save is refused once: no loss.
  if (auto path = data_file_path(kSettingsRevisionFile))
    storage::logged_refusal("the settings' revision",
                            write_state_file(*path, records::to_json_compact(StoredSettingsRevision{
                                                        revision, file_version_of(stored)})));
  return revision;
}

// Takes the revisions lock, then hands over to the overload above.
Expected<std::uint64_t> settings_changed(AppStore& store, const records::AppSettings& stored) {
  auto revisions = store.settings_revisions->lock();
  if (!revisions) return poisoned_lock_error();
  return settings_changed(**revisions, stored);
}

// Gives up silently at each obstacle, leaving the counter as it was.
void resume_settings_revision(AppStore& store) {
  auto path = data_file_path(kSettingsRevisionFile);
  if (!path) return;
  auto text = read_file_bytes(*path);
  if (!text) return;
  auto kept = records::read_json_text<StoredSettingsRevision>(*text);
  if (!kept) return;
  auto guard = store.settings->lock();
  if (!guard || kept->version != file_version_of(**guard)) return;
  if (auto revisions = store.settings_revisions->lock()) (*revisions)->resume(kept->revision);
}

// A null sink means nobody is told, which is no error.
void announce_settings(EventSink* app, const SettingsChange& change) {
  if (app) app->emit(kSettingsEvent.name, records::to_json_compact(change));
}

}  // namespace quarrow::core
