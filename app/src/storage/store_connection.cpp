#include "storage/store_connection.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "platform/ids.hpp"
#include "records/record_kit.hpp"
#include "storage/sql.hpp"
#include "storage/store_schema.hpp"

namespace quarrow::storage {

namespace {

// The schema step runs once per database file in a process. A file is known by
// its path and its inode, so a file moved aside and created anew is migrated again.
using FileKey = std::tuple<std::string, dev_t, ino_t>;

std::mutex& migrated_mutex() {
  static std::mutex m;
  return m;
}
std::set<FileKey>& migrated_files() {
  static std::set<FileKey> files;
  return files;
}

// One idle connection per recently used file, opened after its schema step and
// never used for statements. While it is open the last operation's close does
// not checkpoint and the next open finds a live WAL index instead of rebuilding
// it from the log, which is most of an operation's fixed cost. Operations still
// each open their own connection. Bounded so that tests creating many files do
// not pile up descriptors.
struct Keeper {
  FileKey key;
  Connection db;
};

std::vector<Keeper>& keepers() {
  static std::vector<Keeper> list;
  return list;
}

void keep_file_open(const FileKey& key) {
  constexpr std::size_t kMaxKept = 4;
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(std::get<0>(key).c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    sqlite3_close_v2(raw);
    return;
  }
  Connection db(raw);
  sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  auto& list = keepers();
  if (list.size() >= kMaxKept) list.erase(list.begin());
  list.push_back(Keeper{key, std::move(db)});
}

std::optional<FileKey> file_key(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileKey{path, st.st_dev, st.st_ino};
}

// Switching a rollback-journal file to WAL takes an exclusive lock and SQLite
// does not call the busy handler for it, so two first opens at once would
// fail at once; wait for it as for any other lock.
void set_wal_mode(sqlite3* db) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
  for (;;) {
    int rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return;
    if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) fail_db(db);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

void ConnectionCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

std::string sqlite_error_text(sqlite3* db) { return sqlite3_errmsg(db); }

Expected<Connection> open_store_connection(const TerminalStorage& storage) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(storage.db_path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) return Error{raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)};
  sqlite3_busy_timeout(db.get(), 5000);
  auto configured = guarded([&] {
    set_wal_mode(db.get());
    exec(db.get(), "PRAGMA synchronous = NORMAL");
    exec(db.get(), "PRAGMA foreign_keys = ON");
    exec(db.get(), "PRAGMA temp_store = MEMORY");
  });
  if (!configured.ok()) return Error{configured.error()};

  auto key = file_key(storage.db_path);
  {
    std::lock_guard lock(migrated_mutex());
    if (key && migrated_files().count(*key)) return db;
  }
  auto migrated = migrate_store_schema(db.get());
  if (!migrated.ok()) return Error{migrated.error()};
  if (key) {
    std::lock_guard lock(migrated_mutex());
    if (migrated_files().insert(*key).second) keep_file_open(*key);
  }
  return db;
}

Expected<TerminalStorage> open_terminal_storage(const std::string& db_path) {
  std::filesystem::path path(db_path);
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Error{ec.message()};
  }
  TerminalStorage storage{db_path};
  auto db = open_store_connection(storage);
  if (!db.ok()) return Error{db.error()};
  return storage;
}

Status check_database_header(const std::string& db_path) {
  static constexpr char kHeader[] = "SQLite format 3";  // 16 bytes with its NUL
  std::FILE* f = std::fopen(db_path.c_str(), "rb");
  if (!f) return {};
  char head[sizeof kHeader] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (got == 0 || (got == sizeof head && std::memcmp(head, kHeader, sizeof head) == 0)) return {};
  return Error{sqlite3_errstr(SQLITE_NOTADB)};
}

std::string encode_json_column(const std::vector<std::string>& list) {
  return records::to_json_compact(list);
}

std::string encode_json_string_map(const std::map<std::string, std::string>& map) {
  return records::to_json_compact(map);
}

std::vector<std::string> decode_json_string_list(std::string_view text) {
  auto list = records::read_json_text<std::vector<std::string>>(text);
  return list.ok() ? std::move(list).value() : std::vector<std::string>{};
}

std::map<std::string, std::string> decode_json_string_map(std::string_view text) {
  auto map = records::read_json_text<std::map<std::string, std::string>>(text);
  return map.ok() ? std::move(map).value() : std::map<std::string, std::string>{};
}

}  // namespace quarrow::storage
