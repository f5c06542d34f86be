#pragma once
// The application core's commands: reload the main view's state, read the
// conversation memory, read and save the settings, and tell where the data
// files are.

#include <optional>
#include <string>
#include <vector>

#include "core/app_store.hpp"
#include "core/settings_revisions.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "records/app_state_records.hpp"
#include "records/context_records.hpp"
#include "records/settings_records.hpp"

namespace quarrow::core {

struct StorageInfo {
  std::string data_dir;
  std::string terminal_db_path;
  std::string session_path;
  std::string context_path;
  std::string settings_path;
  std::string data_dir_override_env;
  bool data_dir_override_active = false;
};

// The text every user of a poisoned lock reports.
Error poisoned_lock_error();

// The main view's state. Its CLIs show the last detection while a new one
// runs beside (their runtimes come in "app-state" events); `refresh_runtime`
// true detects them before the answer, false not at all.
Expected<records::AppStateDto> load_app_state(EventSinkPtr app, AppStore& store,
                                              const std::optional<std::string>& project_root,
                                              std::optional<bool> refresh_runtime);
Expected<records::ContextStore> get_context_store(AppStore& store);
Expected<std::vector<records::ConversationTurn>> get_conversation_history(AppStore& store,
                                                                          const std::string& agent_id);
Expected<records::AppSettings> get_settings(AppStore& store);
Expected<StorageInfo> get_storage_info();
// What start-up and the store's reads repaired or set aside, each said once.
Expected<std::vector<std::string>> take_startup_notices_answer();
// Saves the page's settings merged on the revision they were read at (none: on the newest), refused
// when another save changed the same thing since, and tells every page.
Expected<SettingsChange> update_settings(EventSink* app, AppStore& store, records::AppSettings settings,
                                         std::optional<std::uint64_t> revision);

}  // namespace quarrow::core

template <>
struct quarrow::records::Record<quarrow::core::StorageInfo> {
  using S = quarrow::core::StorageInfo;
  static constexpr std::string_view name = "StorageInfo";
  static constexpr auto fields() {
    return FieldList{field("dataDir", &S::data_dir),
                     field("terminalDbPath", &S::terminal_db_path),
                     field("sessionPath", &S::session_path),
                     field("contextPath", &S::context_path),
                     field("settingsPath", &S::settings_path),
                     field("dataDirOverrideEnv", &S::data_dir_override_env),
                     field("dataDirOverrideActive", &S::data_dir_override_active)};
  }
};
