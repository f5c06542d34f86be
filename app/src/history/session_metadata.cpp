#include "history/session_metadata.hpp"

#include "platform/atomic_file.hpp"
#include "platform/data_dir.hpp"

namespace quarrow::history {

std::string session_key(std::string_view engine, std::string_view session_id) {
  std::string key(engine);
  key += "::";
  key += session_id;
  return key;
}

Expected<std::string> session_management_metadata_path() {
  auto base = local_app_data_dir();
  if (!base) return Error{"Unable to locate local application data directory"};
  const std::string folder = join_path(*base, "quarrow");
  if (auto made = create_dir_all(folder); !made) return Error{made.error()};
  return join_path(folder, kSessionManagementFile);
}

Expected<SessionManagementMetadata> load_session_management_metadata() {
  auto path = session_management_metadata_path();
  if (!path) return Error{path.error()};
  if (!path_exists(*path)) return SessionManagementMetadata{};
  auto text = read_utf8_file(*path);
  if (!text) return Error{text.error()};
  std::string_view body = *text;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  auto metadata = records::read_json_text<SessionManagementMetadata>(body);
  if (!metadata) {
    // Read as empty, but kept: the next save moves it aside first.
    mark_unreadable(*path);
    return SessionManagementMetadata{};
  }
  return std::move(*metadata);
}

Status save_session_management_metadata(const SessionManagementMetadata& metadata) {
  auto path = session_management_metadata_path();
  if (!path) return Error{path.error()};
  return write_file_atomically(*path, records::to_json_pretty(metadata));
}

std::mutex& session_metadata_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace quarrow::history
