/*
 * Writes a text to a new file in the first user folder the system can name, and answers with the
 * path. The folder is made if missing, the name is cleaned and made unique, and a failed write or
 * close removes the file again.
 */
#include "turns/save_text_to_downloads.hpp"

#include <unistd.h>

#include <cerrno>

#include "chat/generated_images.hpp"
#include "platform/data_dir.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"
#include "platform/user_dirs.hpp"
#include "process/utf8_text.hpp"

namespace quarrow::turns {

namespace {

constexpr const char* kFallbackName = "automation-log.txt";

}  // namespace

Expected<std::string> resolve_download_folder() {
  for (auto folder : {download_dir(), documents_dir(), desktop_dir(), local_app_data_dir()})
    if (folder) return *folder;
  return Error{"Unable to resolve a writable download directory."};
}

Expected<std::string> save_text_to_downloads(const std::string& file_name, const std::string& content) {
  auto folder = resolve_download_folder();
  if (!folder) return std::move(folder).take_error();
  if (auto made = create_dir_all(*folder); !made) return std::move(made).take_error();
  // Created exclusively, so two saves of one name at once never share a file.
  auto created = chat::create_unique_file(*folder, chat::safe_file_name(file_name, kFallbackName));
  if (!created) return std::move(created).take_error();
  // Owns the descriptor from here, so it is closed on the failing path too.
  UniqueFd fd(created->fd);
  Status written = write_all(fd.get(), content);
  // A write error may show only at close, so its result counts; release() first keeps the
  // destructor from closing the descriptor twice.
  if (written && ::close(fd.release()) != 0) written = Error{os_error_text(errno)};
  if (!written) {
    ::unlink(created->path.c_str());  // no half-written file stays behind
    return std::move(written).take_error();
  }
  return process::decode_utf8_lossy(created->path);
}

}  // namespace quarrow::turns
