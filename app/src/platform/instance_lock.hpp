#pragma once
// One process writes a data folder: the program, quarrow-invoke or its
// session, whichever takes the folder's lock first. The holder writes its
// process id and its kind into the lock file, so a later start can find it
// and hand its work to it (shell/folder_owner.hpp). The lock also holds on a
// folder that cannot be written (an existing lock file is locked as it is),
// and a folder whose lock cannot be taken at all is served by nobody.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/unique_fd.hpp"

namespace quarrow {

inline constexpr const char* kInstanceLockFile = "quarrow.lock";

// Who may hold a data folder.
enum class FolderOwnerKind { program, invoke, session };

// The kind's name as the user knows it: "Quarrow", "quarrow-invoke", "quarrow-invoke --session".
std::string_view folder_owner_name(FolderOwnerKind kind);

class InstanceLock {
 public:
  // Takes the lock of `data_dir` and records this process and its kind in
  // it. None when another process holds it; an error when the lock file can
  // be neither made nor opened.
  static Expected<std::optional<InstanceLock>> acquire(const std::string& data_dir, FolderOwnerKind kind);

  InstanceLock(InstanceLock&&) = default;
  InstanceLock& operator=(InstanceLock&&) = default;
  // Closing the file releases the lock.
  ~InstanceLock();

 private:
  explicit InstanceLock(UniqueFd fd);
  UniqueFd fd_;
};

// Lets go of the lock this process holds, if any, without waiting for its files to close: a
// process that ends while the kernel still holds some of its threads (waiting in a mount that
// never answers) keeps its files open as long, and would keep the folder from every later start.
// For the way out only; safe from any thread.
void give_back_folder_lock() noexcept;

struct FolderHolder {
  pid_t pid = 0;  // 0 when it could not be read
  FolderOwnerKind kind = FolderOwnerKind::program;
};

// Whether a process holds the lock of `data_dir`, and which one when the
// lock file says (an older build wrote only its id: a program).
std::optional<FolderHolder> instance_lock_holder(const std::string& data_dir);

// Writes one state file of the data folder whole, like write_file_atomically.
Status write_state_file(const std::string& path, const std::string& text);

}  // namespace quarrow
