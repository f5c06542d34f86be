#pragma once
// One save at a time per file: a save's check of the version it names and its
// write are one step, so of two saves that name the same version one lands and
// the other finds the file changed. Saves of other files never wait on it.

#include <memory>
#include <mutex>
#include <string>

namespace quarrow {

class SaveTurn {
 public:
  explicit SaveTurn(std::shared_ptr<std::mutex> file) : file_(std::move(file)), held_(*file_) {}

 private:
  std::shared_ptr<std::mutex> file_;
  std::unique_lock<std::mutex> held_;
};

// Waits for the file's turn; `key` names the file (its canonical path, or a host's and its path).
SaveTurn take_save_turn(const std::string& key);

}  // namespace quarrow
