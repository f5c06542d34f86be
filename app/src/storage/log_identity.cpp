#include "storage/log_identity.hpp"

#include <sys/stat.h>

#include <memory>
#include <optional>

#include "platform/ids.hpp"
#include "storage/internal/connection.hpp"

namespace quarrow::storage {

namespace {

// The path as a file: URI, every character a URI gives a meaning escaped.
std::string file_uri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file:";
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c <= ' ' || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The stamp column of the store's row as a connection opened so sees it:
// none when the store has no such row; an error when it cannot be read.
Expected<std::optional<std::string>> stamp_seen(const std::string& name, int flags, const char* column) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(name.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close);
  if (opened != SQLITE_OK) return Error{raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened)};
  sqlite3_busy_timeout(raw, 5000);
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = std::string("SELECT ") + column + " FROM store_identity WHERE id = 1";
  if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    std::string why = sqlite3_errmsg(raw);
    if (why.rfind("no such table", 0) == 0) return std::optional<std::string>();
    return Error{std::move(why)};
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> held(stmt, &sqlite3_finalize);
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE) return std::optional<std::string>();
  if (rc != SQLITE_ROW) return Error{sqlite3_errmsg(raw)};
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  return std::optional<std::string>(text ? text : "");
}

bool fold_log_into_file(sqlite3* db) {
  int log = 0;
  int copied = 0;
  return sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log, &copied) == SQLITE_OK &&
         log == copied;
}

}  // namespace

bool log_belongs_to_database(const std::string& db_path) {
  struct stat st {};
  if (::stat((db_path + "-wal").c_str(), &st) != 0 || st.st_size == 0) return true;
  // The file alone: immutable, so SQLite reads no log and writes nothing.
  auto file =
      stamp_seen(file_uri(db_path) + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, "file_stamp");
  if (!file || !*file || (*file)->empty()) return true;
  auto log = stamp_seen(db_path, SQLITE_OPEN_READONLY, "wal_base");
  // A log that cannot be read is for the damage checks to judge.
  if (!log) return true;
  return *log && **log == **file;
}

Status stamp_database_and_log(const TerminalStorage& storage) {
  return guarded([&] {
    auto db = connect(storage);
    // Stamps are written only while the log holds nothing but stamps, so a
    // log judged another's after a crash here holds nothing to lose.
    if (!fold_log_into_file(db.get())) return;
    auto record = [&](const std::string& stamp) {
      Statement set(db.get(),
                    "INSERT INTO store_identity (id, file_stamp, wal_base) VALUES (1, ?1, ?1) "
                    "ON CONFLICT(id) DO UPDATE SET file_stamp = ?1, wal_base = ?1, seq = seq + 1");
      set.bind(1, stamp);
      set.run();
    };
    const std::string stamp = new_uuid();
    record(stamp);
    if (!fold_log_into_file(db.get())) {
      // The file keeps the stamp it has: the log's record names that one.
      auto file = stamp_seen(file_uri(storage.db_path) + "?immutable=1",
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, "file_stamp");
      record(file && *file ? **file : std::string());
      return;
    }
    // The new log's first record names the file it is written on.
    record(stamp);
    if (storage.pool) storage.pool->keep_log_stamped();
  });
}

}  // namespace quarrow::storage
