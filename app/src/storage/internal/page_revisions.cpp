/*
 * Keeps the saved page state's revision numbers in one table, a row per record and field plus one
 * row for the state itself. Constructing the tracker loads the whole table; later changes are held
 * in memory, where lookups see them at once, and reach the table only on commit. A removal hides
 * what was loaded for its record without touching those loaded entries.
 */
#include "storage/internal/page_revisions.hpp"

namespace quarrow::storage {

namespace {

// Records closed long ago stop being remembered: a save made on a revision
// that old is a page asleep for thousands of changes.
constexpr std::int64_t kKeptRemovals = 2000;

// A negative stored value counts as never changed; cast directly, -1 would become the largest
// revision there is.
std::uint64_t as_revision(std::int64_t value) { return value < 0 ? 0 : static_cast<std::uint64_t>(value); }

}  // namespace

std::uint64_t page_state_revision(sqlite3* db) {
  Statement stmt(db,
                 "SELECT revision FROM page_state_revisions WHERE record_kind = 'state' AND record_id = '' "
                 "AND field = 'revision'");
  return stmt.step() ? as_revision(stmt.integer(0)) : 0;
}

FieldRevisions::FieldRevisions(sqlite3* db) : db_(db) {
  Statement all(db, "SELECT record_kind, record_id, field, revision FROM page_state_revisions");
  while (all.step()) known_[Key{all.text(0), all.text(1), all.text(2)}] = as_revision(all.integer(3));
}

std::uint64_t FieldRevisions::of(std::string_view kind, std::string_view id, std::string_view field) const {
  const Key key{std::string(kind), std::string(id), std::string(field)};
  // Pending changes come first, so a field set after its record's removal reads its new revision,
  // while that record's other fields read 0.
  if (auto it = changed_.find(key); it != changed_.end()) return it->second;
  if (removed_.contains({std::get<0>(key), std::get<1>(key)}) && field != kRemovedField) return 0;
  auto it = known_.find(key);
  return it == known_.end() ? 0 : it->second;
}

void FieldRevisions::set(std::string_view kind, std::string_view id, std::string_view field,
                         std::uint64_t revision) {
  changed_[Key{std::string(kind), std::string(id), std::string(field)}] = revision;
}

void FieldRevisions::remove(std::string_view kind, std::string_view id, std::uint64_t revision) {
  // Changes set before the removal are dropped, or commit would write them back after deleting the
  // record's rows.
  for (auto it = changed_.begin(); it != changed_.end();)
    it = std::get<0>(it->first) == kind && std::get<1>(it->first) == id ? changed_.erase(it) : std::next(it);
  removed_[{std::string(kind), std::string(id)}] = revision;
  changed_[Key{std::string(kind), std::string(id), std::string(kRemovedField)}] = revision;
}

void FieldRevisions::commit(std::uint64_t revision) {
  {
    Statement forget(
        db_, "DELETE FROM page_state_revisions WHERE record_kind = ?1 AND record_id = ?2 AND field <> ?3");
    // Deletions run before the upserts: the other way round they would also wipe fields set again
    // after a removal.
    for (const auto& [record, at] : removed_) {
      forget.reset();
      forget.bind(1, record.first).bind(2, record.second).bind(3, kRemovedField);
      forget.run();
    }
  }
  Statement upsert(
      db_,
      "INSERT INTO page_state_revisions (record_kind, record_id, field, revision) VALUES (?1, ?2, ?3, "
      "?4) ON CONFLICT (record_kind, record_id, field) DO UPDATE SET revision = excluded.revision");
  auto write = [&](std::string_view kind, std::string_view id, std::string_view field, std::uint64_t at) {
    upsert.reset();
    upsert.bind(1, kind).bind(2, id).bind(3, field).bind(4, static_cast<std::int64_t>(at));
    upsert.run();
  };
  for (const auto& [key, at] : changed_) write(std::get<0>(key), std::get<1>(key), std::get<2>(key), at);
  write(kStateRecord, "", "revision", revision);
  // A record saved again after its removal lives again.
  Statement revived(db_,
                    "DELETE FROM page_state_revisions WHERE field = '#removed' AND revision < ("
                    "SELECT MAX(revision) FROM page_state_revisions AS added WHERE added.record_kind = "
                    "page_state_revisions.record_kind AND added.record_id = page_state_revisions.record_id "
                    "AND added.field = '#added')");
  // Without an '#added' row the MAX is NULL, the comparison is not true, and the removal mark
  // stays.
  revived.run();
  Statement old(db_,
                "DELETE FROM page_state_revisions WHERE field = '#removed' AND revision <= ("
                "SELECT revision FROM page_state_revisions WHERE field = '#removed' ORDER BY revision DESC "
                "LIMIT 1 OFFSET ?1)");
  // The offset skips the 2000 newest marks and picks the next one's revision; that mark and all as
  // old go. With 2000 marks or fewer the subquery is NULL and nothing is deleted.
  old.bind(1, kKeptRemovals);
  old.run();
  changed_.clear();
  removed_.clear();
}

}  // namespace quarrow::storage
