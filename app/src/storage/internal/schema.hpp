#pragma once
// The file format of terminal-state.db: tables, indexes, the full-text table
// and the column upgrades that bring older files up to date in place.

#include <string_view>

#include "platform/expected.hpp"
#include "storage/internal/sql.hpp"

namespace quarrow::storage {

// True when every table, index and column of the schema is there and no table
// of the earlier layout is left. Only reads, so it never waits for a writer.
bool schema_is_current(sqlite3* db);

// Creates what is missing and adds missing columns inside one write
// transaction; a current file is only read (throws StoreFailure).
void bring_schema_up_to_date(sqlite3* db);
Status migrate_store_schema(sqlite3* db);

// Adds one column when the table lacks it. A column that another connection
// added first counts as done.
Status ensure_column(sqlite3* db, std::string_view table, std::string_view column,
                     std::string_view declaration);

}  // namespace quarrow::storage
