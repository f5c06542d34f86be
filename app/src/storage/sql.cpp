/*
 * Wraps SQLite's C interface so that failures leave through fail_store instead of as return codes.
 * A Statement is prepared on construction, bound with indexes from 1, driven by step or run, and
 * read with column indexes from 0; reset makes it ready for new values. The column readers check
 * the stored type first, because SQLite would otherwise convert silently, and the optional
 * variants turn NULL into an empty optional before handing over to the strict ones.
 */
#include "storage/sql.hpp"

#include <limits>

namespace quarrow::storage {

namespace {

// Checks that each lead byte is followed by the right number of continuation bytes. The bytes E2
// 82 alone fail, since the lead byte asks for three and n is 2.
bool valid_utf8(const unsigned char* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

}  // namespace

// SQLite keeps one message per connection, so this must run before another call on db replaces it.
void fail_db(sqlite3* db) { fail_store(sqlite3_errmsg(db)); }

void exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // Copied first because SQLite owns the message and fail_store does not return; freeing it
    // afterwards would never happen.
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    fail_store(std::move(text));
  }
}

// When preparing fails SQLite leaves stmt_ null, so nothing leaks although the destructor does not
// run for a half-built object. Just the first statement in sql is compiled.
Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    fail_db(db);
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's text may go away before the
  // statement runs.
  if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK) {
    fail_db(db_);
  }
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  // The explicit string_view selects the text overload; a plain std::string would fit this
  // optional overload equally well.
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail_db(db_);
  return *this;
}

Statement& Statement::bind_count(int index, std::uint64_t value) {
  // SQLite integers are signed 64-bit, so a larger count is stored as 9223372036854775807 instead
  // of turning negative.
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return bind(index, static_cast<std::int64_t>(value > max ? max : value));
}

Statement& Statement::bind_count(int index, const std::optional<std::uint64_t>& value) {
  return value ? bind_count(index, *value) : bind_null(index);
}

Statement& Statement::bind(int index, const std::optional<std::int32_t>& value) {
  return value ? bind(index, static_cast<std::int64_t>(*value)) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail_db(db_);
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail_db(db_);
}

// Steps to the end, discarding rows. The result is the connection's count from its latest
// completed INSERT, UPDATE or DELETE, so it means something just after such a statement.
int Statement::run() {
  while (step()) {
  }
  return sqlite3_changes(db_);
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the old values. Clearing them makes a parameter that is not bound again
  // NULL instead of a leftover from the previous row.
  sqlite3_clear_bindings(stmt_);
}

void Statement::fail_column(int col, const char* wanted) const {
  const char* name = sqlite3_column_name(stmt_, col);
  fail_store(std::string("Invalid column type ") + type_name(sqlite3_column_type(stmt_, col)) +
             " at index: " + std::to_string(col) + ", name: " + (name ? name : "?") + " (expected " + wanted +
             ")");
}

std::string Statement::text(int col) const {
  // The type has to be read before sqlite3_column_text, which may convert the value and so change
  // the answer.
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) fail_column(col, "Text");
  auto data = sqlite3_column_text(stmt_, col);
  // Asked after the text call, so that the byte count belongs to the UTF-8 form just returned.
  auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col));
  if (!valid_utf8(data, n)) fail_store("invalid utf-8 sequence in column " + std::to_string(col));
  return std::string(reinterpret_cast<const char*>(data), n);
}

std::optional<std::string> Statement::optional_text(int col) const {
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
  return text(col);
}

std::int64_t Statement::integer(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) fail_column(col, "Integer");
  return sqlite3_column_int64(stmt_, col);
}

std::optional<std::int64_t> Statement::optional_integer(int col) const {
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
  return integer(col);
}

std::optional<std::int32_t> Statement::optional_i32(int col) const {
  auto v = optional_integer(col);
  if (!v) return std::nullopt;
  // SQLite may hold 64-bit values here; 2147483648 is refused instead of wrapping to a negative
  // number.
  if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max()) {
    fail_store("Integer " + std::to_string(*v) + " out of range at index " + std::to_string(col));
  }
  return static_cast<std::int32_t>(*v);
}

std::uint64_t Statement::count(int col) const {
  auto v = integer(col);
  // A negative stored value reads as 0, since the cast alone would make -1 a huge count.
  return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

std::optional<std::uint64_t> Statement::optional_count(int col) const {
  auto v = optional_integer(col);
  if (!v) return std::nullopt;
  return *v < 0 ? 0 : static_cast<std::uint64_t>(*v);
}

bool Statement::flag(int col) const { return integer(col) != 0; }

double Statement::real(int col) const {
  int type = sqlite3_column_type(stmt_, col);
  // Integers pass as well, because SQLite can store a whole number such as 5 as an integer.
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) fail_column(col, "Real");
  return sqlite3_column_double(stmt_, col);
}

}  // namespace quarrow::storage
