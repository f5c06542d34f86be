#pragma once
// One process at a time works on the automation stores. The automation folder
// does not follow QUARROW_DATA_DIR, so the data-folder lock cannot guard it:
// the process that loads the stores holds an advisory lock on the folder
// itself, and a process that cannot get it reads the stores and writes nothing.

#include <optional>
#include <string>

#include "platform/expected.hpp"
#include "platform/unique_fd.hpp"

namespace quarrow::automation {

inline constexpr const char* kAutomationStoresReadOnly =
    "Another Quarrow process holds the automation stores; automation changes are refused in this one.";

class AutomationFolderLock {
 public:
  // The lock of the folder `dir`; none when another holder (another process,
  // or another lock of this process) has it; an error when the folder cannot
  // be opened.
  static Expected<std::optional<AutomationFolderLock>> try_acquire(const std::string& dir);

  AutomationFolderLock(AutomationFolderLock&&) = default;
  AutomationFolderLock& operator=(AutomationFolderLock&&) = default;

 private:
  explicit AutomationFolderLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;  // closing it releases the lock
};

// Whether this process may write the automation stores: it may until start-up
// finds the folder held by another process, and again once a later start-up
// gets the lock.
void set_automation_writes_allowed(bool allowed);
// Fails with kAutomationStoresReadOnly when writes are refused.
Status automation_writes_allowed();

}  // namespace quarrow::automation
