#pragma once
// The settings every page saves, and every page hears of: each change (a
// page's save, a refreshed model list, the file read again) goes to every open
// page as "settings-changed" with the stored settings and their revision; a
// page's save names the revision it was made on and is merged on it. The
// revision is written beside the settings file with the file's version, so a
// restart over the same file resumes it and a page's save stays valid.

#include <cstdint>
#include <string>

#include "core/app_store.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "records/page_event.hpp"
#include "records/record_kit.hpp"
#include "records/settings_records.hpp"

namespace quarrow::core {

struct SettingsRevision {
  std::uint64_t revision = 0;
};

// What is written beside the settings file.
struct StoredSettingsRevision {
  std::uint64_t revision = 0;
  std::string version;  // of the settings file's text
};

struct SettingsChange {
  std::uint64_t revision = 0;
  records::AppSettings settings;
};

inline constexpr records::PageEvent<SettingsChange> kSettingsEvent{"settings-changed"};

// The revision of the stored settings now: read before the settings, it is never newer than what was read.
Expected<SettingsRevision> load_settings_revision(AppStore& store);

// Under the settings lock, after `stored` changed and its file was written: its next revision,
// kept for saves made on it and written beside the file.
Expected<std::uint64_t> settings_changed(AppStore& store, const records::AppSettings& stored);
std::uint64_t settings_changed(RecordRevisions<records::AppSettings>& revisions,
                               const records::AppSettings& stored);

// At start, with the settings as read from their file: the revision they were stored at, when the
// file is still the one it was written for (an edit outside, or an older run's file, starts anew).
void resume_settings_revision(AppStore& store);

// Tells every page the settings at their revision.
void announce_settings(EventSink* app, const SettingsChange& change);

}  // namespace quarrow::core

template <>
struct quarrow::records::Record<quarrow::core::SettingsRevision> {
  using T = quarrow::core::SettingsRevision;
  static constexpr std::string_view name = "SettingsRevision";
  static constexpr auto fields() { return FieldList{field("revision", &T::revision)}; }
};

template <>
struct quarrow::records::Record<quarrow::core::StoredSettingsRevision> {
  using T = quarrow::core::StoredSettingsRevision;
  static constexpr std::string_view name = "StoredSettingsRevision";
  static constexpr auto fields() {
    return FieldList{field("revision", &T::revision), field("version", &T::version)};
  }
};

template <>
struct quarrow::records::Record<quarrow::core::SettingsChange> {
  using T = quarrow::core::SettingsChange;
  static constexpr std::string_view name = "SettingsChange";
  static constexpr auto fields() {
    return FieldList{field("revision", &T::revision), field("settings", &T::settings)};
  }
};
