#pragma once
// The terminal state store's handle and connection: one SQLite connection per
// operation, WAL, foreign keys, in-memory temporary storage, a 5000 ms busy
// timeout, and the schema step. Shared helpers of every store operation live
// here too: error texts, JSON column encoders/decoders, ids and time stamps.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

struct sqlite3;

namespace quarrow::storage {

// The store handle: only the database path. Copies are interchangeable.
struct TerminalStorage {
  std::string db_path;
};

struct ConnectionCloser {
  void operator()(sqlite3* db) const;
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// Creates the parent folder, opens one connection (creating the file and
// running the schema step) and closes it again. Start-up calls this with the
// data directory joined with "terminal-state.db".
Expected<TerminalStorage> open_terminal_storage(const std::string& db_path);

// SQLite's own reason when the file plainly is no database (its first bytes
// are not SQLite's header), so start-up can move it aside before SQLite opens
// it and touches its -wal and -shm. A missing or empty file passes.
Status check_database_header(const std::string& db_path);

// Opens a connection with the store's settings; the schema step runs on the
// first connection to a database file in this process.
Expected<Connection> open_store_connection(const TerminalStorage& storage);

// SQLite's message for the connection's last error.
std::string sqlite_error_text(sqlite3* db);

// JSON column helpers (compact JSON; maps in ascending byte order of keys).
std::string encode_json_column(const std::vector<std::string>& list);
std::string encode_json_string_map(const std::map<std::string, std::string>& map);
// Never fail: anything but exactly the expected shape gives the empty value.
std::vector<std::string> decode_json_string_list(std::string_view text);
std::map<std::string, std::string> decode_json_string_map(std::string_view text);

}  // namespace quarrow::storage
