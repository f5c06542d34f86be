#pragma once
// One running program per data folder. The program holds an advisory lock on
// a file in the folder and writes its process id there, so a second start can
// find the first; tools that only run commands test the lock without taking
// it, and then leave the state files the program holds in memory alone.

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/expected.hpp"
#include "platform/unique_fd.hpp"

namespace quarrow {

inline constexpr const char* kInstanceLockFile = "quarrow.lock";

class InstanceLock {
 public:
  // Takes the lock of `data_dir` and records this process in it. None when
  // another process holds it; an error when the file cannot be opened.
  static Expected<std::optional<InstanceLock>> acquire(const std::string& data_dir);

  InstanceLock(InstanceLock&&) = default;
  InstanceLock& operator=(InstanceLock&&) = default;
  // Closing the file releases the lock.
  ~InstanceLock() = default;

 private:
  explicit InstanceLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Whether a process holds the lock of `data_dir`, and which one when its id
// can be read (0 when it cannot).
std::optional<pid_t> instance_lock_holder(const std::string& data_dir);

// The text of a state-file write refused because a running program holds the
// data folder.
inline constexpr const char* kProgramHoldsDataFolder =
    "Quarrow is running on this data folder; use its window or stop it first.";

// From now on this process leaves the state files to the running program:
// every write through write_state_file fails with kProgramHoldsDataFolder.
void leave_state_files_to_running_program();

// Fails with kProgramHoldsDataFolder once this process left the state files
// to the running program.
Status state_file_writes_allowed();

// Writes one state file the running program keeps in memory (the session,
// conversation memory, settings, approval rules and automation stores) whole,
// like write_file_atomically, unless this process left them to the program.
Status write_state_file(const std::string& path, const std::string& text);

}  // namespace quarrow
