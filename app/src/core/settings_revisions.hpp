#pragma once
// The settings every page saves, and every page hears of: each change (a
// page's save, a refreshed model list, the file read again) goes to every open
// page as "settings-changed" with the stored settings and their revision; a
// page's save names the revision it was made on and is merged on it.

#include <cstdint>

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

struct SettingsChange {
  std::uint64_t revision = 0;
  records::AppSettings settings;
};

inline constexpr records::PageEvent<SettingsChange> kSettingsEvent{"settings-changed"};

// The revision of the stored settings now: read before the settings, it is never newer than what was read.
Expected<SettingsRevision> load_settings_revision(AppStore& store);

// Under the settings lock, after `stored` changed: its next revision, kept for saves made on it.
Expected<std::uint64_t> settings_changed(AppStore& store, const records::AppSettings& stored);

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
struct quarrow::records::Record<quarrow::core::SettingsChange> {
  using T = quarrow::core::SettingsChange;
  static constexpr std::string_view name = "SettingsChange";
  static constexpr auto fields() {
    return FieldList{field("revision", &T::revision), field("settings", &T::settings)};
  }
};
