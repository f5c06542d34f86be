#pragma once
// The storage tests' scaffolding: the shared temporary folder and raw SQL
// access that bypasses the store, so tests can plant and inspect rows directly.

#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/internal/tables.hpp"
#include "support/temp_dir.hpp"

namespace storage_test {

// The one temporary folder of the tests, with a path() to join.
class TempDir : public quarrow_test::TempDir {
 public:
  TempDir() : quarrow_test::TempDir("quarrow-storage") {}
  std::filesystem::path path() const { return quarrow_test::TempDir::path(); }
};

// A plain connection for planting fixtures; closed on scope exit.
class RawDb {
 public:
  explicit RawDb(const std::string& path) {
    sqlite3_open(path.c_str(), &db_);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDb() { sqlite3_close(db_); }
  sqlite3* get() const { return db_; }

  void exec(const std::string& sql) const {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    std::string message = err ? err : "";
    sqlite3_free(err);
    ASSERT_EQ(rc, SQLITE_OK) << message << "\n" << sql;
  }
  // Error text of a statement expected to fail ("" when it succeeded).
  std::string exec_error(const std::string& sql) const {
    char* err = nullptr;
    sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    std::string message = err ? err : "";
    sqlite3_free(err);
    return message;
  }
  // Every row of the first column, NULL as "<null>".
  std::vector<std::string> column(const std::string& sql) const {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db_) << "\n" << sql;
      return out;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      auto text = sqlite3_column_text(stmt, 0);
      out.push_back(text ? reinterpret_cast<const char*>(text) : "<null>");
    }
    sqlite3_finalize(stmt);
    return out;
  }
  std::string one(const std::string& sql) const {
    auto rows = column(sql);
    return rows.empty() ? "<none>" : rows.front();
  }
  // The temporary view `messages_as_read`: the messages' columns as the store
  // reads them (a streaming reply's texts with the pieces kept beside its row).
  const RawDb& with_messages_as_read() const {
    exec("CREATE TEMP VIEW IF NOT EXISTS messages_as_read AS SELECT " +
         quarrow::storage::select_list<quarrow::storage::PersistedChatMessage>() +
         ", session_id, terminal_tab_id, message_order FROM chat_messages");
    return *this;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace storage_test
