#pragma once
// One process at a time writes the folder the automation stores and the
// session marks (session-management.json) share: the local application-data
// folder joined with "quarrow", which QUARROW_DATA_DIR does not move, so the
// data folder's lock cannot guard it. The process that claims it holds an
// advisory lock on the folder itself; one that cannot get it reads those
// files and writes none of them.

#include <optional>
#include <string>

#include "platform/expected.hpp"
#include "platform/unique_fd.hpp"

namespace quarrow {

inline constexpr const char* kAppFolderHeldElsewhere =
    "Another Quarrow process holds the automation stores and the session marks; changes to them are refused "
    "in this one.";

class AppFolderLock {
 public:
  // The lock of the folder `dir`; none when another holder (another process,
  // or another lock of this process) has it; an error when the folder cannot
  // be opened.
  static Expected<std::optional<AppFolderLock>> try_acquire(const std::string& dir);

  AppFolderLock(AppFolderLock&&) = default;
  AppFolderLock& operator=(AppFolderLock&&) = default;

 private:
  explicit AppFolderLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;  // closing it releases the lock
};

// Whether this process may write the shared folder's files: it may until
// start-up finds the folder held by another process, and again once a later
// start-up gets the lock.
void set_app_folder_writes_allowed(bool allowed);
// Fails with kAppFolderHeldElsewhere when writes are refused.
Status app_folder_writes_allowed();

}  // namespace quarrow
