#pragma once
// The file format of terminal-state.db: tables, indexes, the full-text table
// and the column upgrades that bring older files up to date in place.

#include <string_view>

#include "platform/expected.hpp"

struct sqlite3;

namespace quarrow::storage {

// Creates what is missing and adds missing columns; safe to run on any layout.
Status migrate_store_schema(sqlite3* db);

// Adds one column when the table lacks it. A column that another connection
// added first counts as done.
Status ensure_column(sqlite3* db, std::string_view table, std::string_view column,
                     std::string_view declaration);

}  // namespace quarrow::storage
