#include "history/session_metadata.hpp"

#include "platform/app_folder_lock.hpp"
#include "platform/atomic_file.hpp"
#include "platform/data_dir.hpp"
#include "records/record_file.hpp"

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
  // A mark that cannot be read costs that mark only; a file that cannot be
  // read at all is set aside and named, and the marks start again.
  auto metadata = records::read_record_file<SessionManagementMetadata>(
      *path,
      app_folder_writes_allowed() ? records::RecordFileAccess::Owner : records::RecordFileAccess::ReadOnly);
  if (!metadata) return Error{metadata.error()};
  return *metadata ? std::move(**metadata) : SessionManagementMetadata{};
}

Status save_session_management_metadata(const SessionManagementMetadata& metadata) {
  // The marks share their folder with the automation stores: the process that
  // holds it writes them, no other.
  if (auto allowed = app_folder_writes_allowed(); !allowed) return allowed;
  auto path = session_management_metadata_path();
  if (!path) return Error{path.error()};
  return write_file_atomically(*path, records::to_json_pretty(metadata));
}

std::mutex& session_metadata_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace quarrow::history
