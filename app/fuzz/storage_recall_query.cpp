// Recall queries from the page, any bytes: the match expression built from
// them is one FTS5 accepts (it never fails with a syntax error), however the
// query is quoted, cut or filled with NULs and operators.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "storage/semantic_memory.hpp"

namespace {

sqlite3* recall_table() {
  static sqlite3* db = [] {
    sqlite3* opened = nullptr;
    if (sqlite3_open(":memory:", &opened) != SQLITE_OK) std::abort();
    if (sqlite3_exec(opened,
                     "CREATE VIRTUAL TABLE m USING fts5(tab UNINDEXED, content, tokenize='porter unicode61');"
                     "INSERT INTO m VALUES ('t', 'the build fails in the parser cache');",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
      std::abort();
    return opened;
  }();
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view query(reinterpret_cast<const char*>(data), size);
  const std::string expression = quarrow::storage::build_recall_match_expression(query);
  if (expression.empty()) return 0;
  sqlite3* db = recall_table();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM m WHERE m MATCH ?1", -1, &stmt, nullptr) != SQLITE_OK)
    std::abort();
  sqlite3_bind_text(stmt, 1, expression.data(), static_cast<int>(expression.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_ROW) std::abort();
  return 0;
}
