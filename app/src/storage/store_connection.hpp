#pragma once
// The terminal state store's handle: the path of terminal-state.db and the
// small pool of connections the store keeps for it (WAL, foreign keys,
// in-memory temporary storage, a 5000 ms busy timeout). Shared helpers of
// every store operation live here too: the JSON column encoders and decoders.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

namespace quarrow::storage {

class ConnectionPool;

// The store handle. Copies share one pool and are interchangeable.
struct TerminalStorage {
  std::string db_path;
  std::shared_ptr<ConnectionPool> pool;
};

// Creates the data folder (0700) and the database file (0600), brings the
// schema up to date and opens the pool. Start-up calls this with the data
// directory joined with "terminal-state.db". `damaged`, when given, tells
// whether SQLite found the file not a database or corrupt: only such a file
// may be moved aside; a busy or unreachable one must stay where it is.
Expected<TerminalStorage> open_terminal_storage(const std::string& db_path, bool* damaged = nullptr);

// SQLite's own reason when the file plainly is no database (its first bytes
// are not SQLite's header), so start-up can move it aside before SQLite opens
// it and touches its -wal and -shm. A missing or empty file passes.
Status check_database_header(const std::string& db_path);

// SQLite's `PRAGMA quick_check` of an existing database, opened read-only so
// nothing is written first: the problems it lists (nothing when the file is
// sound, missing or empty), or the reason it could not run.
Expected<std::vector<std::string>> quick_check_database(const std::string& db_path);

// JSON column helpers (compact JSON; maps in ascending byte order of keys).
std::string encode_json_column(const std::vector<std::string>& list);
std::string encode_json_string_map(const std::map<std::string, std::string>& map);
// Never fail: anything but exactly the expected shape gives the empty value.
std::vector<std::string> decode_json_string_list(std::string_view text);
std::map<std::string, std::string> decode_json_string_map(std::string_view text);

}  // namespace quarrow::storage
