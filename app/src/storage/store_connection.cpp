/*
 * Opens the store and offers checks on its file that work without the pool. open_terminal_storage
 * goes in a fixed order: private folder, private file, pool, first connection, schema. It turns a
 * StoreFailure into an Error, so callers see no exception of that kind. check_database_header
 * reads bytes without SQLite, while quick_check_database uses a read-only connection of its own.
 * The JSON helpers serve columns that hold lists and maps.
 */
#include "storage/store_connection.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "records/record_kit.hpp"
#include "storage/internal/connection.hpp"
#include "storage/internal/schema.hpp"

namespace quarrow::storage {

namespace {

// The store holds every conversation: its folder is the owner's alone.
Status make_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error{ec.message()};
  struct stat st {};
  // A folder that already existed may be too open: mode 0755 & 077 is 055, so it is narrowed to
  // 0700. Folders of another user are left as they are.
  if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) {
    ::chmod(folder.c_str(), 0700);
  }
  return {};
}

// SQLite gives its log and shared-memory files the database file's mode, so
// the database is created 0600 before SQLite first opens it; files an older
// build left readable by others are narrowed. A file that cannot be reached
// is left for SQLite to report.
void make_private_files(const std::string& db_path) {
  // Without O_EXCL or O_TRUNC an existing database opens with its content intact. O_NOFOLLOW makes
  // a symbolic link as the last path part fail, which ends the function before any mode is
  // changed.
  int fd = ::open(db_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  ::close(fd);
  for (const std::string& name : {db_path, db_path + "-wal", db_path + "-shm"}) {
    struct stat st {};
    // lstat looks at the name itself, so a link in place of the -wal or -shm file is no regular
    // file and is skipped, as is a missing one.
    if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 &&
        st.st_uid == ::geteuid()) {
      ::chmod(name.c_str(), 0600);
    }
  }
}

bool is_damage(int code) { return code == SQLITE_NOTADB || code == SQLITE_CORRUPT; }

}  // namespace

Expected<TerminalStorage> open_terminal_storage(const std::string& db_path, bool* damaged) {
  // Cleared first, so that the early return for a folder that cannot be made does not leave a
  // stale true.
  if (damaged) *damaged = false;
  std::filesystem::path path(db_path);
  // A bare file name has no parent part, and there is no folder to create.
  if (path.has_parent_path()) {
    if (auto made = make_private_folder(path.parent_path()); !made) return Error{made.error()};
  }
  // Must come before connect, since the side files take over the mode the database has when SQLite
  // creates them.
  make_private_files(db_path);
  TerminalStorage storage{db_path, std::make_shared<ConnectionPool>(db_path)};
  try {
    Connection db = connect(storage);
    bring_schema_up_to_date(db.get());
  } catch (StoreFailure& f) {
    if (damaged) *damaged = is_damage(f.code);
    return Error{std::move(f.message)};
  }
  return storage;
}

Status check_database_header(const std::string& db_path) {
  static constexpr char kHeader[] = "SQLite format 3";  // 16 bytes with its NUL
  std::FILE* f = std::fopen(db_path.c_str(), "rb");
  if (!f) return {};
  char head[sizeof kHeader] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // An empty file passes, but one of 1 to 15 bytes is refused even if those bytes match the start
  // of the header.
  if (got == 0 || (got == sizeof head && std::memcmp(head, kHeader, sizeof head) == 0)) return {};
  return Error{sqlite3_errstr(SQLITE_NOTADB)};
}

Expected<std::vector<std::string>> quick_check_database(const std::string& db_path) {
  struct stat st {};
  if (::stat(db_path.c_str(), &st) != 0 || st.st_size == 0) return std::vector<std::string>{};
  sqlite3* raw = nullptr;
  const int opened =
      sqlite3_open_v2(db_path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite can hand back a handle even when opening fails, and it must still be closed, so the
  // owner is set up before the result is tested.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close);
  // raw is null when SQLite could not allocate a handle; then the code's general text is all there
  // is.
  if (opened != SQLITE_OK) return Error{raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened)};
  sqlite3_busy_timeout(raw, 5000);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(raw, "PRAGMA quick_check", -1, &stmt, nullptr) != SQLITE_OK)
    return Error{sqlite3_errmsg(raw)};
  // Declared after db and so destroyed before it: sqlite3_close refuses a connection that still
  // has an open statement.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> held(stmt, &sqlite3_finalize);
  std::vector<std::string> problems;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    const std::string line = text ? text : "";
    // A sound database answers with the single row "ok", which is no problem to list.
    if (line != "ok") problems.push_back(line);
  }
  // The mask below drops the extended part of the code: SQLITE_CORRUPT_VTAB is 267, and 267 & 0xff
  // is 11, SQLITE_CORRUPT.
  if (rc != SQLITE_DONE) {
    // A file too damaged to check is damaged all the same.
    if (is_damage(rc & 0xff))
      problems.push_back(sqlite3_errmsg(raw));
    else
      return Error{sqlite3_errmsg(raw)};
  }
  return problems;
}

std::string encode_json_column(const std::vector<std::string>& list) {
  return records::to_json_compact(list);
}

std::string encode_json_string_map(const std::map<std::string, std::string>& map) {
  return records::to_json_compact(map);
}

std::vector<std::string> decode_json_string_list(std::string_view text) {
  auto list = records::read_json_text<std::vector<std::string>>(text);
  // Unreadable text and a stored empty list look the same to the caller.
  return list.ok() ? std::move(list).value() : std::vector<std::string>{};
}

std::map<std::string, std::string> decode_json_string_map(std::string_view text) {
  auto map = records::read_json_text<std::map<std::string, std::string>>(text);
  return map.ok() ? std::move(map).value() : std::map<std::string, std::string>{};
}

}  // namespace quarrow::storage
