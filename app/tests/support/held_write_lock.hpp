#pragma once
// The sqlite3 shell holding a database's write lock ("BEGIN IMMEDIATE") in a
// process of its own, the way a second program would, until the holder goes.

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace quarrow_test {

class HeldWriteLock {
 public:
  explicit HeldWriteLock(const std::string& db_path) : path_(db_path) {
    int to_shell[2];
    if (::pipe(to_shell) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_shell[0], 0);
      ::close(to_shell[0]);
      ::close(to_shell[1]);
      ::execlp("sqlite3", "sqlite3", "-batch", db_path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_shell[0]);
    input_ = to_shell[1];
    say(".timeout 5000\nBEGIN IMMEDIATE;\n");
    // Held once a writer of our own is refused at once.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!locked() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!locked()) ADD_FAILURE() << "the sqlite3 shell did not take the write lock of " << db_path;
  }
  HeldWriteLock(const HeldWriteLock&) = delete;
  HeldWriteLock& operator=(const HeldWriteLock&) = delete;

  ~HeldWriteLock() { release(); }

  void release() {
    if (pid_ <= 0) return;
    say("ROLLBACK;\n.quit\n");
    ::close(input_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // True while another connection holds the write lock.
  bool locked() const {
    sqlite3* db = nullptr;
    bool busy = false;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      busy = (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) & 0xff) == SQLITE_BUSY;
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return busy;
  }

 private:
  void say(const std::string& text) {
    if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      ADD_FAILURE() << "could not talk to the sqlite3 shell";
    }
  }

  std::string path_;
  pid_t pid_ = -1;
  int input_ = -1;
};

}  // namespace quarrow_test
