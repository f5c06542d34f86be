#pragma once
// The revisions of the saved page state, on a connection the caller holds
// inside its write transaction: the state's own revision, and per record the
// revision that last changed each of its fields ('#added' and '#removed' date
// the record itself). Failures throw StoreFailure.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "storage/internal/sql.hpp"

namespace quarrow::storage {

inline constexpr std::string_view kTabRecord = "tab";
inline constexpr std::string_view kWorkspaceRecord = "workspace";
inline constexpr std::string_view kStateRecord = "state";
inline constexpr std::string_view kAddedField = "#added";
inline constexpr std::string_view kRemovedField = "#removed";

std::uint64_t page_state_revision(sqlite3* db);

class FieldRevisions {
 public:
  explicit FieldRevisions(sqlite3* db);
  // 0 for a field no revision changed.
  std::uint64_t of(std::string_view kind, std::string_view id, std::string_view field) const;
  void set(std::string_view kind, std::string_view id, std::string_view field, std::uint64_t revision);
  // The record's field revisions go; only its '#removed' stays, at `revision`.
  void remove(std::string_view kind, std::string_view id, std::uint64_t revision);
  // Writes what was set, and `revision` as the state's own.
  void commit(std::uint64_t revision);

 private:
  using Key = std::tuple<std::string, std::string, std::string>;
  sqlite3* db_;
  std::map<Key, std::uint64_t> known_;
  std::map<Key, std::uint64_t> changed_;
  std::map<std::pair<std::string, std::string>, std::uint64_t> removed_;
};

}  // namespace quarrow::storage
