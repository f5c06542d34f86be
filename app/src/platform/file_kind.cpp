/*
 * Asks with one stat call, so a failure of any kind reads as "not a folder".
 */
#include "platform/file_kind.hpp"

#include <sys/stat.h>

namespace quarrow {

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace quarrow
