/*
 * Merges a page's saved workspaces, tabs and active tab with the stored ones inside one write
 * transaction, then rewrites the tables only if something came out different. save_terminal_state
 * settles the base and next revisions, runs one Merge per kind of record, and both share a single
 * FieldRevisions with the active tab check. Each merge reads the rows as they stood before the
 * save, so reading comes first, then merging, then writing rows and tombstones, and the revisions
 * are committed last. The loaders read the same rows and the revision a later save is based on.
 */
#include "storage/page_state_store.hpp"

#include <algorithm>
#include <set>

#include "platform/time_text.hpp"
#include "storage/internal/connection.hpp"
#include "storage/internal/page_revisions.hpp"
#include "storage/internal/tables.hpp"

namespace quarrow::storage {

namespace {

// A tab's status is the running turn's to say (turn_records.hpp): a page's save never writes it,
// so no page shows a turn that has not started, or one that ended, as running.
template <class T>
bool page_writes(std::string_view key) {
  // A status that differs is passed over in merged(): the stored value stays, no revision is
  // stamped, and the difference alone does not make the save count as a change.
  return !(std::is_same_v<T, PersistedTerminalTab> && key == "status");
}

// What a save does to one kind of record, merged on the page's revision.
template <class T>
struct Merge {
  std::string_view kind;
  // A field stamped above base was changed after the page read its state. Whatever this save
  // changes is stamped with next.
  std::uint64_t base = 0;
  std::uint64_t next = 0;
  FieldRevisions& revisions;
  bool changed = false;
  // Ids of stored records this save drops; the workspace merge's list is what the tombstones are
  // written from.
  std::vector<std::string> removed;

  // The stored record with each field the page changed that nobody changed since its revision.
  T merged(const T& stored, const T& page) {
    T out = stored;
    records::apply_fields(
        [&](const auto&... f) {
          auto one = [&](const auto& fd) {
            if (!page_writes<T>(fd.key)) return;
            const auto& theirs = page.*(fd.member);
            // Values are compared as JSON text, so one test serves every field type. An equal
            // field is not stamped, or an untouched value would block another page's later edit.
            if (records::to_json_compact(theirs) == records::to_json_compact(stored.*(fd.member))) return;
            // With base 5, a field last changed at 7 keeps the stored value, while one last
            // changed at 4 takes the page's and is stamped with next.
            if (revisions.of(kind, stored.id, fd.key) > base) return;
            out.*(fd.member) = theirs;
            revisions.set(kind, stored.id, fd.key, next);
            changed = true;
          };
          (one(f), ...);
        },
        records::Record<T>::fields());
    return out;
  }

  // The page's list, each record merged with the stored one; a record another page removed
  // after the page's revision stays removed, one it added stays where it stood.
  std::vector<T> list(const std::vector<T>& stored, const std::vector<T>& page) {
    // Holds pointers into stored, as before does further down, so that vector must stay as it is
    // while the merge runs.
    std::map<std::string, const T*> stored_by_id;
    for (const auto& s : stored) stored_by_id[s.id] = &s;
    std::set<std::string> on_page;
    std::vector<T> out;
    // A page that sends an id twice fails at the store's unique key, changing nothing.
    for (const auto& p : page) {
      on_page.insert(p.id);
      if (auto it = stored_by_id.find(p.id); it != stored_by_id.end()) {
        out.push_back(merged(*it->second, p));
      } else if (revisions.of(kind, p.id, kRemovedField) <= base) {
        out.push_back(p);
        revisions.set(kind, p.id, kAddedField, next);
        changed = true;
      }
    }
    const T* before = nullptr;
    for (const auto& s : stored) {
      if (!on_page.contains(s.id)) {
        // The page could not have known of a record added after its base, so leaving it out is no
        // removal. With base 5, one added at 7 is kept and one added at 3 is removed.
        if (revisions.of(kind, s.id, kAddedField) > base) {
          // The record goes right after its stored predecessor, wherever the page moved that one:
          // stored A, X, B with page B, A gives B, A, X. If the predecessor is gone from the
          // result it goes last, and with no predecessor it goes first.
          auto at = before
                        ? std::find_if(out.begin(), out.end(), [&](const T& o) { return o.id == before->id; })
                        : out.end();
          out.insert(at == out.end() ? (before ? out.end() : out.begin()) : std::next(at), s);
        } else {
          revisions.remove(kind, s.id, next);
          removed.push_back(s.id);
          changed = true;
        }
      }
      // Moves on for kept and removed records alike, so two added in a row keep their order: the
      // second finds the first already in out.
      before = &s;
    }
    // A pure reorder touches no field and stamps no revision, yet must be written: stored A, B
    // against page B, A is a change.
    if (!changed) {
      const bool same_order =
          out.size() == stored.size() && std::equal(out.begin(), out.end(), stored.begin(),
                                                    [](const T& a, const T& b) { return a.id == b.id; });
      changed = !same_order;
    }
    return out;
  }
};

// The order column is pasted into the SQL because a column name cannot be bound, so pass only
// fixed names, never text from a page.
template <class T>
std::vector<T> stored_rows(sqlite3* db, const char* order) {
  Statement rows(db, select_from<T>() + " ORDER BY " + order + " ASC");
  return read_rows<T>(rows);
}

std::optional<std::string> stored_active_tab(sqlite3* db) {
  Statement meta(db, "SELECT active_terminal_tab_id FROM terminal_state_meta WHERE id = 1");
  return meta.step() ? meta.optional_text(0) : std::nullopt;
}

// Replaces all three tables' rows, so it must run inside the caller's transaction, or a failure
// midway would leave the state half gone. Positions are numbered again from 0 in list order.
void write_state(sqlite3* db, const std::vector<PersistedWorkspaceRef>& workspaces,
                 const std::vector<PersistedTerminalTab>& tabs, const std::optional<std::string>& active) {
  exec(db, "DELETE FROM terminal_tabs");
  exec(db, "DELETE FROM workspaces");
  exec(db, "DELETE FROM terminal_state_meta");
  Statement ws(db, insert_sql<PersistedWorkspaceRef>({"workspace_order"}));
  std::int64_t order = 0;
  for (const auto& w : workspaces) {
    ws.reset();
    ws.bind(bind_row(ws, w), order++);
    ws.run();
  }
  Statement rows(db, insert_sql<PersistedTerminalTab>({"tab_order"}));
  order = 0;
  for (const auto& t : tabs) {
    rows.reset();
    rows.bind(bind_row(rows, t), order++);
    rows.run();
  }
  Statement meta(db,
                 "INSERT INTO terminal_state_meta (id, active_terminal_tab_id, updated_at) "
                 "VALUES (1, ?1, datetime('now'))");
  meta.bind(1, active);
  meta.run();
}

// A removed workspace leaves its tombstone; one that comes back (an undo) takes it away.
void write_tombstones(sqlite3* db, const std::vector<PersistedWorkspaceRef>& stored,
                      const std::vector<std::string>& removed,
                      const std::vector<PersistedWorkspaceRef>& kept) {
  Statement forget(db, "DELETE FROM removed_workspaces WHERE id = ?1");
  for (const auto& w : kept) {
    forget.reset();
    forget.bind(1, w.id);
    forget.run();
  }
  Statement keep(db, insert_sql<RemovedWorkspace>({}, "INSERT OR REPLACE"));
  const std::string now = now_rfc3339_local_micros();
  for (const auto& id : removed) {
    // The record is copied from the list read before the merge, since its table row is already
    // deleted by now.
    auto w = std::find_if(stored.begin(), stored.end(), [&](const auto& s) { return s.id == id; });
    if (w == stored.end()) continue;
    keep.reset();
    bind_row(keep, RemovedWorkspace{*w, now});
    keep.run();
  }
}

}  // namespace

Expected<PageStateSave> save_terminal_state(const TerminalStorage& storage,
                                            const PersistedTerminalState& state,
                                            std::optional<std::uint64_t> revision) {
  return guarded([&] {
    auto db = connect(storage);
    return write_transaction(db.get(), [&] {
      const std::uint64_t current = page_state_revision(db.get());
      // A revision ahead of the stored one is cut back to it: with 7 stored, a page sending 12
      // merges on 7 and its changes are stamped 8.
      const std::uint64_t base = std::min(revision.value_or(current), current);
      const std::uint64_t next = current + 1;
      FieldRevisions revisions(db.get());
      Merge<PersistedWorkspaceRef> workspaces{kWorkspaceRecord, base, next, revisions};
      Merge<PersistedTerminalTab> tabs{kTabRecord, base, next, revisions};
      const auto stored_workspaces = stored_rows<PersistedWorkspaceRef>(db.get(), "workspace_order");
      const auto stored_tabs = stored_rows<PersistedTerminalTab>(db.get(), "tab_order");
      auto merged_workspaces = workspaces.list(stored_workspaces, state.workspaces);
      auto merged_tabs = tabs.list(stored_tabs, state.terminal_tabs);
      auto active = stored_active_tab(db.get());
      bool active_changed = false;
      if (state.active_terminal_tab_id != active &&
          revisions.of(kStateRecord, "", "activeTerminalTabId") <= base) {
        active = state.active_terminal_tab_id;
        revisions.set(kStateRecord, "", "activeTerminalTabId", next);
        active_changed = true;
      }
      PageStateSave saved;
      saved.changed = workspaces.changed || tabs.changed || active_changed;
      saved.revision = current;
      // Each revision noted above went with a changed flag, so leaving here loses none, and an
      // idle save does not raise the revision.
      if (!saved.changed) return saved;
      write_state(db.get(), merged_workspaces, merged_tabs, active);
      write_tombstones(db.get(), stored_workspaces, workspaces.removed, merged_workspaces);
      revisions.commit(next);
      saved.revision = next;
      return saved;
    });
  });
}

Expected<PageStateAt> load_page_state(const TerminalStorage& storage) {
  return guarded([&] {
    auto db = connect(storage);
    // Rows and revision must come from one snapshot. Old rows paired with a newer revision would
    // let the page's next save overwrite changes it never saw.
    return read_transaction(db.get(), [&] {
      PageStateAt at;
      at.state.workspaces = stored_rows<PersistedWorkspaceRef>(db.get(), "workspace_order");
      at.state.terminal_tabs = stored_rows<PersistedTerminalTab>(db.get(), "tab_order");
      at.state.active_terminal_tab_id = stored_active_tab(db.get());
      at.revision = page_state_revision(db.get());
      return at;
    });
  });
}

Expected<std::uint64_t> load_page_state_revision(const TerminalStorage& storage) {
  return guarded([&] {
    auto db = connect(storage);
    return page_state_revision(db.get());
  });
}

}  // namespace quarrow::storage
