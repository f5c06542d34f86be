#pragma once
// Thin RAII layer over sqlite3 shared by the store's files; nothing outside the
// store includes it. Failures are thrown as StoreFailure inside a store
// operation and turned into an Expected at its edge.

#include <cstdint>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <sqlite3.h>

#include "platform/expected.hpp"

namespace quarrow::storage {

struct StoreFailure {
  std::string message;
  int code = 0;  // SQLite's primary result code; 0 for failures of our own
};

[[noreturn]] inline void fail_store(std::string message) { throw StoreFailure{std::move(message)}; }
[[noreturn]] void fail_db(sqlite3* db);
// SQLite's message for the connection's last error, as store operations return it.
std::string sqlite_error_text(sqlite3* db);

// Runs one or more statements without parameters.
void exec(sqlite3* db, const char* sql);

// Keeps the prepared statements of one connection for as long as it lives;
// registered by whoever owns the connection.
class StatementCache;
void register_statement_cache(sqlite3* db);
void forget_statement_cache(sqlite3* db);

// The record a repaired row belongs to, as the user knows it.
struct RepairedRecord {
  std::string kind;  // "标签页", "项目", or the table
  std::string name;
};

// Tells the user once (a start-up notice, which the page takes) that the
// record was loaded repaired.
void note_repaired_record(const RepairedRecord& record);
// Tells the user once that a row of `table` whose `column` (its key) could
// not be read was left out.
void note_unreadable_row(std::string_view table, std::string_view column);

// A row whose key cannot be read (see Statement::key_text): it is left out
// of what is read, and told.
struct UnreadableRow {
  std::string column;
};

class Statement {
 public:
  // Taken from the connection's statement cache when it has one.
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::string_view value);
  // Without a copy: the text must outlive the statement's next step.
  Statement& bind_in_place(int index, std::string_view value);
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement& bind(int index, double value);
  // Unsigned counts go into signed columns; values past the signed range are clamped.
  Statement& bind_count(int index, std::uint64_t value);
  Statement& bind_count(int index, const std::optional<std::uint64_t>& value);
  Statement& bind(int index, const std::optional<std::int32_t>& value);
  Statement& bind_null(int index);

  // True when a row is ready, false when the statement is done.
  bool step();
  // Steps to the end; returns the number of changed rows.
  int run();
  void reset();

  // Column reads by the member's type. A stored value of another storage
  // class, out of the type's range or not UTF-8 (a flipped bit on disk, a
  // hand edit, an older writer) reads as its nearest value or its fallback
  // (U+FFFD for each bad sequence, the number a text or real spells, else
  // empty, 0, false or none), and the statement notes the repair.
  std::string text(int col) const;
  // The text in place, valid until the next step or reset.
  std::string_view text_view(int col) const;
  // The column that names the row: only a stored text can, so anything else
  // (NULL, a blob that is no text, an empty text) fails the row with
  // UnreadableRow, which its reader leaves out and tells.
  std::string_view key_text(int col) const;
  // Whether a value read since the last call was repaired. A repair nobody
  // takes by the next step, reset or the end is told by the table's name.
  bool take_repaired() const { return std::exchange(repaired_, false); }
  // A column read with its fallback (damaged JSON, a word outside its list)
  // counts as repaired too.
  void mark_repaired() const { repaired_ = true; }
  sqlite3* connection() const { return db_; }
  std::optional<std::string> optional_text(int col) const;
  bool is_null(int col) const;
  std::int64_t integer(int col) const;
  std::optional<std::int64_t> optional_integer(int col) const;
  std::optional<std::int32_t> optional_i32(int col) const;
  // A count kept unsigned in memory: a negative stored value reads as 0.
  std::uint64_t count(int col) const;
  std::optional<std::uint64_t> optional_count(int col) const;
  bool flag(int col) const;
  double real(int col) const;

 private:
  // The integer a stored value of any class spells; none when it spells none.
  std::optional<std::int64_t> spelled_integer(int col) const;
  void tell_untaken_repair() noexcept;
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  void* cached_ = nullptr;  // its entry in the connection's cache, when it came from there
  // Repaired texts of the current row (stable addresses for their views).
  mutable std::forward_list<std::string> mended_;
  mutable bool repaired_ = false;
};

// `begin` ... COMMIT; ROLLBACK when anything in between (or the COMMIT) fails
// and the transaction is still open.
// Both come from the connection's statement cache: a store operation is
// often small enough that parsing them again would show.
template <class F>
auto in_transaction(sqlite3* db, const char* begin, F&& body) -> decltype(body()) {
  Statement(db, begin).run();
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      Statement(db, "COMMIT").run();
    } else {
      auto result = body();
      Statement(db, "COMMIT").run();
      return result;
    }
  } catch (...) {
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Writers take the lock up front so SQLite orders them.
template <class F>
auto write_transaction(sqlite3* db, F&& body) -> decltype(body()) {
  return in_transaction(db, "BEGIN IMMEDIATE", std::forward<F>(body));
}

// Runs `body` inside one deferred read transaction, so several SELECTs see one snapshot.
template <class F>
auto read_transaction(sqlite3* db, F&& body) -> decltype(body()) {
  return in_transaction(db, "BEGIN", std::forward<F>(body));
}

// Runs a store body and turns a thrown failure into an error value.
template <class F>
auto guarded(F&& body) -> Expected<decltype(body())> {
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      return {};
    } else {
      return body();
    }
  } catch (StoreFailure& f) {
    return Error{std::move(f.message)};
  }
}

// Unwraps an Expected inside a store body.
template <class T>
T take(Expected<T>&& value) {
  if (!value.ok()) fail_store(value.error());
  return std::move(value).value();
}
inline void take(Status&& status) {
  if (!status.ok()) fail_store(status.error());
}

}  // namespace quarrow::storage
