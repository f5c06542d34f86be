/*
 * Runs SQL on SQLite connections and reads rows so that damaged values do not stop a load. A
 * Statement borrows a prepared statement from its connection's cache when one is registered, or
 * prepares its own, and gives it up when destroyed. Callers bind, step and then read columns; a
 * value that is not stored as expected is replaced and sets a repaired flag. If the flag is still
 * set at the next step, reset or destruction, a startup notice names the table. SQLite errors are
 * thrown as StoreFailure.
 */
#include "storage/internal/sql.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "platform/startup_notices.hpp"
#include "platform/utf8_text.hpp"
#include "records/json_text.hpp"

namespace quarrow::storage {

// Prepared statements by their text. A connection is used by one thread at a
// time, so the cache needs no lock of its own; a statement that is in use
// (the same text nested) is prepared afresh instead.
class StatementCache {
 public:
  // The cache has to go before the connection is closed, as sqlite3_close refuses while statements
  // are left.
  ~StatementCache() {
    for (auto& [sql, entry] : entries_) sqlite3_finalize(entry.stmt);
  }

  struct Entry {
    sqlite3_stmt* stmt;
    bool in_use;
  };

  // The statement for `sql`, marked in use; null when it already is.
  Entry* take(sqlite3* db, std::string_view sql) {
    auto found = entries_.find(sql);
    if (found != entries_.end()) {
      if (found->second.in_use) return nullptr;
      found->second.in_use = true;
      return &found->second;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      fail_db(db);
    }
    // The map keeps its nodes in place when it grows, so the pointer stays good for the Statement
    // that holds it. No entry is dropped before the cache itself, so texts with values written
    // into them would pile up.
    return &entries_.emplace(std::string(sql), Entry{stmt, true}).first->second;
  }

  // The reset ends a read that is still open but keeps bound values. They are cleared separately,
  // since those from bind_in_place point into the caller's memory.
  static void give_back(Entry* entry) {
    sqlite3_reset(entry->stmt);
    sqlite3_clear_bindings(entry->stmt);
    entry->in_use = false;
  }

 private:
  // Together with std::equal_to<> this lets find() take a string_view, so a hit builds no
  // std::string.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries_;
};

namespace {

struct CacheRegistry {
  std::shared_mutex mutex;
  std::unordered_map<sqlite3*, std::unique_ptr<StatementCache>> caches;
};

CacheRegistry& registry() {
  static CacheRegistry r;
  return r;
}

// The lock covers only the map. The pointer outlives it because each cache sits behind its own
// unique_ptr and stays until forget_statement_cache is called for that connection.
StatementCache* cache_of(sqlite3* db) {
  auto& r = registry();
  std::shared_lock lock(r.mutex);
  auto found = r.caches.find(db);
  return found == r.caches.end() ? nullptr : found->second.get();
}

}  // namespace

void register_statement_cache(sqlite3* db) {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  r.caches.emplace(db, std::make_unique<StatementCache>());
}

void forget_statement_cache(sqlite3* db) {
  // Declared outside the locked block, so the statements are finalized after the registry is free
  // again. A Statement still borrowing from this cache would keep a dead pointer, so it has to end
  // first.
  std::unique_ptr<StatementCache> gone;
  {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    auto found = r.caches.find(db);
    if (found == r.caches.end()) return;
    gone = std::move(found->second);
    r.caches.erase(found);
  }
}

// Has to follow the failed call directly, as both reads describe the connection's latest one. The
// mask cuts an extended code to its primary one: 517 (SQLITE_BUSY_SNAPSHOT) becomes 5
// (SQLITE_BUSY).
void fail_db(sqlite3* db) { throw StoreFailure{sqlite3_errmsg(db), sqlite3_errcode(db) & 0xff}; }

std::string sqlite_error_text(sqlite3* db) { return sqlite3_errmsg(db); }

void exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw StoreFailure{std::move(text), rc & 0xff};
  }
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (StatementCache* cache = cache_of(db)) {
    if (auto* entry = cache->take(db, sql)) {
      stmt_ = entry->stmt;
      cached_ = entry;
      return;
    }
  }
  // Reached without a cache or when the cached statement is in use. The destructor does not run
  // after a throw here, so a failure is cleaned up on the spot.
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    fail_db(db);
  }
}

void note_repaired_record(const RepairedRecord& record) {
  add_startup_notice(record.kind + "「" + record.name +
                     "」中有无法读取的存储内容，已用 U+FFFD、空值或默认值代替后载入，其余内容完好。");
}

void note_unreadable_row(std::string_view table, std::string_view column) {
  add_startup_notice("存储表 " + std::string(table) + " 中有一条记录的 " + std::string(column) +
                     " 无法读取，这条记录未能载入；其余内容照常载入。");
}

// Clearing the flag first gives at most one notice per row. The destructor calls this too, so no
// exception may leave it.
void Statement::tell_untaken_repair() noexcept {
  if (!std::exchange(repaired_, false)) return;
  try {
    // The table the statement reads, from its own text: "... FROM <table> ...".
    std::string_view sql = sqlite3_sql(stmt_) ? sqlite3_sql(stmt_) : "";
    std::string table;
    // A bracket right after FROM gives an empty name and the search goes on: in SELECT a FROM
    // (SELECT b FROM tabs) the second try gives tabs.
    for (auto at = sql.find(" FROM "); table.empty() && at != std::string_view::npos;
         at = sql.find(" FROM ")) {
      sql.remove_prefix(at + 6);
      table = std::string(sql.substr(0, sql.find_first_of(" \n(),;")));
    }
    if (table.empty()) table = "?";
    note_repaired_record({"存储表", table});
  } catch (...) {
    // Telling is best effort; the row itself has loaded.
  }
}

Statement::~Statement() {
  // Comes before the statement is given up, because it reads the statement's text.
  tell_untaken_repair();
  if (cached_) {
    StatementCache::give_back(static_cast<StatementCache::Entry*>(cached_));
  } else {
    sqlite3_finalize(stmt_);
  }
}

Statement& Statement::bind(int index, std::string_view value) {
  if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK) {
    fail_db(db_);
  }
  return *this;
}

// SQLite keeps the pointer and copies nothing, unlike bind(): the value has to stay alive and
// unchanged until it is rebound, reset() is called or this Statement ends.
Statement& Statement::bind_in_place(int index, std::string_view value) {
  if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC) !=
      SQLITE_OK) {
    fail_db(db_);
  }
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail_db(db_);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) fail_db(db_);
  return *this;
}

// SQLite integers are signed, so anything above 9223372036854775807 is stored as that number
// instead of turning negative.
Statement& Statement::bind_count(int index, std::uint64_t value) {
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
  tell_untaken_repair();
  // Views that text_view gave for the previous row end here.
  mended_.clear();
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail_db(db_);
}

int Statement::run() {
  while (step()) {
  }
  // Counts the connection's latest INSERT, UPDATE or DELETE; after another kind of statement this
  // is an older number.
  return sqlite3_changes(db_);
}

void Statement::reset() {
  tell_untaken_repair();
  mended_.clear();
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string_view Statement::text_view(int col) const {
  // Asked before the value is read, since a conversion by SQLite leaves the type undefined.
  const int type = sqlite3_column_type(stmt_, col);
  if (type == SQLITE_NULL) {
    repaired_ = true;
    return {};
  }
  // A number in a text column reads as the text SQLite spells it with.
  if (type != SQLITE_TEXT && type != SQLITE_BLOB) repaired_ = true;
  auto data = reinterpret_cast<const char*>(type == SQLITE_BLOB ? sqlite3_column_blob(stmt_, col)
                                                                : sqlite3_column_text(stmt_, col));
  // The size is asked for after the text call, so it counts the converted form: the number 42
  // gives "42" and 2.
  std::string_view text(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
  if (type == SQLITE_BLOB) repaired_ = true;
  if (records::is_well_formed_utf8(text)) return text;
  // One damaged row never hides the rest: what can be read of it loads.
  repaired_ = true;
  // Adding at the front leaves earlier mended texts of this row where their views point.
  return mended_.emplace_front(decode_utf8_lossy(text));
}

std::string_view Statement::key_text(int col) const {
  const int type = sqlite3_column_type(stmt_, col);
  // A row refused for its key is not a repaired one, so the flag goes back to what it was before
  // this read.
  const bool held = repaired_;
  std::string_view key = type == SQLITE_NULL ? std::string_view() : text_view(col);
  if (key.empty()) {
    repaired_ = held;
    const char* name = sqlite3_column_name(stmt_, col);
    throw UnreadableRow{name ? name : "?"};
  }
  return key;
}

std::string Statement::text(int col) const { return std::string(text_view(col)); }

std::optional<std::string> Statement::optional_text(int col) const {
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
  return text(col);
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

std::optional<std::int64_t> Statement::spelled_integer(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt_, col);
    case SQLITE_FLOAT: {
      // 3.0 reads as 3, while 3.5, infinity and NaN give no value.
      const double d = sqlite3_column_double(stmt_, col);
      // Within the range on both sides: 2^63 itself is not a signed value.
      if (d != std::trunc(d) || !(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
    case SQLITE_TEXT: {
      auto data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
      std::string_view text(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
      std::int64_t v = 0;
      // The whole text has to be the number: "12" gives 12, while " 12", "12a" or a number beyond
      // 64 bits gives no value.
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
      return v;
    }
    default:
      return std::nullopt;
  }
}

// A number spelled another way is used but marks the row as repaired; NULL or unreadable content
// becomes 0.
std::int64_t Statement::integer(int col) const {
  if (sqlite3_column_type(stmt_, col) == SQLITE_INTEGER) return sqlite3_column_int64(stmt_, col);
  repaired_ = true;
  return spelled_integer(col).value_or(0);
}

std::optional<std::int64_t> Statement::optional_integer(int col) const {
  const int type = sqlite3_column_type(stmt_, col);
  if (type == SQLITE_NULL) return std::nullopt;
  if (type == SQLITE_INTEGER) return sqlite3_column_int64(stmt_, col);
  // Unlike a stored NULL, content that cannot be read marks the row, though both may come back
  // empty.
  repaired_ = true;
  return spelled_integer(col);
}

std::optional<std::int32_t> Statement::optional_i32(int col) const {
  auto v = optional_integer(col);
  if (!v) return std::nullopt;
  if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max()) {
    repaired_ = true;
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*v);
}

// A negative number cannot be a count: -5 reads as 0 and marks the row.
std::uint64_t Statement::count(int col) const {
  auto v = integer(col);
  if (v >= 0) return static_cast<std::uint64_t>(v);
  repaired_ = true;
  return 0;
}

std::optional<std::uint64_t> Statement::optional_count(int col) const {
  auto v = optional_integer(col);
  if (!v) return std::nullopt;
  if (*v >= 0) return static_cast<std::uint64_t>(*v);
  repaired_ = true;
  return 0;
}

bool Statement::flag(int col) const { return integer(col) != 0; }

double Statement::real(int col) const {
  const int type = sqlite3_column_type(stmt_, col);
  if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) return sqlite3_column_double(stmt_, col);
  repaired_ = true;
  if (type == SQLITE_TEXT) {
    auto data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    std::string_view text(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars also accepts "inf" and "nan"; isfinite turns them away, and they read as 0.
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty() && std::isfinite(v)) return v;
  }
  return 0;
}

}  // namespace quarrow::storage
