#include "storage/internal/connection.hpp"

#include <chrono>
#include <system_error>
#include <thread>

namespace quarrow::storage {

namespace {

// About 16 MB of 4 KiB pages: past this the log is copied back into the
// database with a passive checkpoint, which never waits for readers or
// writers. Each checkpoint syncs the disk twice: the pool's checkpointer runs
// it, so the commit that grew the log does not wait for those syncs.
constexpr int kCheckpointFrames = 4000;
// Far past that the checkpointer fell behind a writer that never pauses (or
// there is none): the commit copies the log back itself, so it stays bounded.
constexpr int kInlineCheckpointFrames = 4 * kCheckpointFrames;
constexpr int kBusyTimeoutMs = 5000;

int checkpoint_after_size(void* pool, sqlite3* db, const char* schema, int frames) {
  auto* owner = static_cast<ConnectionPool*>(pool);
  if (owner) owner->note_log_frames(frames);
  if (frames < kCheckpointFrames) return SQLITE_OK;
  if (frames >= kInlineCheckpointFrames || !owner || !owner->ask_checkpoint())
    sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return SQLITE_OK;
}

// Switching a rollback-journal file to WAL takes an exclusive lock and SQLite
// does not call the busy handler for it, so two first opens at once would
// fail at once; wait for it as for any other lock.
void set_wal_mode(sqlite3* db) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    int rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return;
    if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) fail_db(db);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A connection goes back to the pool only when nothing of its operation is left on it.
bool settle(sqlite3* db) {
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) {
    if (sqlite3_stmt_busy(s)) sqlite3_reset(s);
  }
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return sqlite3_get_autocommit(db) != 0;
}

}  // namespace

sqlite3* open_configured_connection(const std::string& path, ConnectionPool* checkpoints) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    StoreFailure failure{db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc & 0xff};
    sqlite3_close_v2(db);
    throw failure;
  }
  try {
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    set_wal_mode(db);
    exec(db, "PRAGMA synchronous = NORMAL");
    exec(db, "PRAGMA foreign_keys = ON");
    exec(db, "PRAGMA temp_store = MEMORY");
    // 8 MB of page cache: the kernel's lookups during a finalise stay in memory.
    exec(db, "PRAGMA cache_size = -8192");
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_wal_hook(db, checkpoint_after_size, checkpoints);
  } catch (...) {
    sqlite3_close_v2(db);
    throw;
  }
  register_statement_cache(db);
  return db;
}

void close_connection(sqlite3* db) {
  if (!db) return;
  forget_statement_cache(db);
  sqlite3_close_v2(db);
}

ConnectionPool::ConnectionPool(std::string db_path)
    : path_(std::move(db_path)),
      // An idle connection's page cache is kept for the next read; when the program gives
      // memory back (a page went), those caches go too, to be read again from the file.
      idle_caches_([this] {
        std::lock_guard lock(mutex_);
        for (sqlite3* db : idle_) sqlite3_db_release_memory(db);
      }) {}

ConnectionPool::~ConnectionPool() {
  {
    std::lock_guard lock(checkpoint_mu_);
    checkpointer_failed_ = true;  // nothing starts it again
  }
  checkpointer_.stop_and_join();
  if (!idle_.empty()) {
    sqlite3_wal_checkpoint_v2(idle_.front(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
  for (sqlite3* db : idle_) close_connection(db);
}

sqlite3* ConnectionPool::take() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      sqlite3* db = idle_.back();
      idle_.pop_back();
      return db;
    }
  }
  return open_configured_connection(path_, this);
}

bool ConnectionPool::ask_checkpoint() {
  {
    std::lock_guard lock(checkpoint_mu_);
    if (checkpointer_failed_) return false;
    checkpoint_asked_ = true;
    if (!checkpointer_started_) {
      try {
        checkpointer_.start([this](std::stop_token stop) { checkpoint_when_asked(stop); });
        checkpointer_started_ = true;
      } catch (const std::system_error&) {
        checkpointer_failed_ = true;
        return false;
      }
    }
  }
  checkpoint_asked_cv_.notify_one();
  return true;
}

// Its own connection, which never writes: a checkpoint asked while one runs
// runs next, for the frames added meanwhile.
void ConnectionPool::checkpoint_when_asked(const std::stop_token& stop) {
  sqlite3* db = nullptr;
  try {
    db = open_configured_connection(path_);
  } catch (const StoreFailure&) {
    std::lock_guard lock(checkpoint_mu_);
    checkpointer_failed_ = true;
    return;
  }
  while (true) {
    {
      std::unique_lock lock(checkpoint_mu_);
      if (!checkpoint_asked_cv_.wait(lock, stop, [&] { return checkpoint_asked_; })) break;
      checkpoint_asked_ = false;
    }
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
  close_connection(db);
}

void ConnectionPool::note_log_frames(int frames) {
  // A log that holds fewer frames after a commit than before started over.
  if (frames < log_frames_.exchange(frames) && stamped_) stamp_due_ = true;
}

void ConnectionPool::give_back(sqlite3* db) {
  if (settle(db) && stamp_due_.exchange(false)) {
    try {
      exec(db, "UPDATE store_identity SET seq = seq + 1 WHERE id = 1");
    } catch (const StoreFailure&) {
      stamp_due_ = true;  // the next one tries again
    }
  }
  if (settle(db)) {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdle) {
      idle_.push_back(db);
      return;
    }
  }
  close_connection(db);
}

Connection::~Connection() {
  if (!db_) return;
  if (pool_) {
    pool_->give_back(db_);
  } else {
    close_connection(db_);
  }
}

Connection connect(const TerminalStorage& storage) {
  if (storage.pool) return Connection(storage.pool, storage.pool->take());
  return Connection(nullptr, open_configured_connection(storage.db_path));
}

Expected<Connection> open_store_connection(const TerminalStorage& storage) {
  return guarded([&] { return connect(storage); });
}

}  // namespace quarrow::storage
