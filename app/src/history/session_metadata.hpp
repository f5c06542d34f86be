#pragma once
// session-management.json: which CLI sessions the user archived, and when. It
// is the only archive mark of sessions whose logs never move (all but Codex).
// The file lives in the local application-data folder whatever
// QUARROW_DATA_DIR says, and is written whole (temporary file and rename).

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::history {

inline constexpr const char* kSessionManagementFile = "session-management.json";

struct SessionManagementMetadata {
  // Session key ("<engine>::<session id>") -> archive time, milliseconds.
  std::map<std::string, std::int64_t> archived_at_by_session_key;
};

// The engine key, "::" and the session id, both as they are.
std::string session_key(std::string_view engine, std::string_view session_id);

// <local application data>/quarrow/session-management.json; creates the folder.
Expected<std::string> session_management_metadata_path();

// The marks the file holds (records/record_file.hpp: a mark that cannot be
// read costs that mark only, a file that cannot be read at all is set aside
// and named; a leading byte-order mark is accepted); an empty map when there
// is none. Only the holder of the folder (platform/app_folder_lock.hpp)
// sets files aside, and saves: another process's save is refused.
Expected<SessionManagementMetadata> load_session_management_metadata();

Status save_session_management_metadata(const SessionManagementMetadata& metadata);

// Held across every load-modify-save of the file in this process, so that
// two batches at once lose neither's marks.
std::mutex& session_metadata_mutex();

}  // namespace quarrow::history

namespace quarrow::records {

template <>
struct Record<history::SessionManagementMetadata> {
  using T = history::SessionManagementMetadata;
  static constexpr std::string_view name = "SessionManagementMetadata";
  static constexpr auto fields() {
    return FieldList{field("archivedAtBySessionKey", &T::archived_at_by_session_key, use_default)};
  }
};

}  // namespace quarrow::records
