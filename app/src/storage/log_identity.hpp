#pragma once
// Whether the log beside the database (its -wal) is its own. SQLite applies
// any log it finds at the database's path: one left from another database,
// or beside a backup of this one restored without its log, would replace the
// store with pages of another time. So the database file and each log
// written on it carry one stamp: the owner of the folder stamps the file at
// its start (folded into the file, the log emptied) and every log begins
// with a record of the stamp of the file it was written on (the pool writes
// it again after the log starts over). A log whose record names another
// stamp than the file's is not applied.

#include <string>

#include "platform/expected.hpp"
#include "storage/store_connection.hpp"

namespace quarrow::storage {

// False only when the file and its log both carry a stamp and the log's
// names another file; true when there is no log, or either says nothing
// (a store older than the stamps, a log that made the database). Read
// before anything else opens the file; nothing is written.
bool log_belongs_to_database(const std::string& db_path);

// At the owner's start, after the log was found to be the file's: a new
// stamp in the file, the log folded into it and emptied, and the stamp
// recorded at the head of the new log. Left as it was when the log cannot
// be emptied (another process reads it).
Status stamp_database_and_log(const TerminalStorage& storage);

}  // namespace quarrow::storage
