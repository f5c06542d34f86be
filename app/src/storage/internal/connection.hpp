#pragma once
// The store's connections: a small pool per database file, owned by the
// TerminalStorage handles of that file. An operation borrows one connection
// for its whole run and gives it back when it ends; a connection is used by
// one thread at a time. WAL checkpoints are passive and happen after the log
// has grown past a size, never as a side effect of closing: a pool's own
// thread copies the log back, so no commit waits for the copy and its syncs.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "platform/freed_memory.hpp"
#include "platform/owned_threads.hpp"
#include "storage/internal/sql.hpp"
#include "storage/store_connection.hpp"

namespace quarrow::storage {

class ConnectionPool {
 public:
  explicit ConnectionPool(std::string db_path);
  // Stops the checkpointer, then copies back what the log still holds.
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  const std::string& path() const { return path_; }
  // An idle connection, or a new one with the store's settings (throws StoreFailure).
  sqlite3* take();
  // Back to the idle list, or closed when the list is full or the connection is unfit.
  void give_back(sqlite3* db);
  // Asks the pool's checkpointer for a passive checkpoint; false when it
  // cannot run one, and the caller checkpoints itself.
  bool ask_checkpoint();
  // Once the owner stamped the store (log_identity.hpp): a log that starts
  // over gets the stamp's record again, from the next connection given back.
  void keep_log_stamped() { stamped_ = true; }
  // The log's length after a commit of one of the pool's connections.
  void note_log_frames(int frames);

 private:
  static constexpr std::size_t kMaxIdle = 4;
  void checkpoint_when_asked(const std::stop_token& stop);

  std::string path_;
  std::mutex mutex_;
  std::vector<sqlite3*> idle_;
  std::mutex checkpoint_mu_;
  std::condition_variable_any checkpoint_asked_cv_;
  bool checkpoint_asked_ = false;
  bool checkpointer_started_ = false;
  bool checkpointer_failed_ = false;
  std::atomic<bool> stamped_{false};
  std::atomic<bool> stamp_due_{false};
  std::atomic<int> log_frames_{0};
  OwnedThreads checkpointer_;  // it ends before the rest goes
  // First to go: no drop reaches a pool being taken apart.
  FreedMemoryStep idle_caches_;
};

// A connection borrowed for one operation.
class Connection {
 public:
  Connection(std::shared_ptr<ConnectionPool> pool, sqlite3* db) : pool_(std::move(pool)), db_(db) {}
  Connection(Connection&& other) noexcept : pool_(std::move(other.pool_)), db_(other.db_) {
    other.db_ = nullptr;
  }
  Connection& operator=(Connection&&) = delete;
  Connection(const Connection&) = delete;
  ~Connection();
  sqlite3* get() const { return db_; }

 private:
  std::shared_ptr<ConnectionPool> pool_;
  sqlite3* db_;
};

// Opens a connection with the store's settings (throws StoreFailure); its
// checkpoints go to `checkpoints`, or are its own outside a pool.
sqlite3* open_configured_connection(const std::string& path, ConnectionPool* checkpoints = nullptr);
void close_connection(sqlite3* db);

// A connection of the store's pool (a handle made by hand, without a pool,
// gets one of its own). Inside a store body; throws StoreFailure.
Connection connect(const TerminalStorage& storage);
Expected<Connection> open_store_connection(const TerminalStorage& storage);

}  // namespace quarrow::storage
