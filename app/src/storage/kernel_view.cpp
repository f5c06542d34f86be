/*
 * Assembles what is stored about a tab's task into one view, and changes the status or pinning of
 * a single fact. A tab leads to its task packet, whose id and workspace then select the plan, work
 * items, memory and the rest. Plain reads look the packet up once before the read transaction,
 * because that lookup may write, and again inside it. The two changing calls go the other way,
 * from fact to task to tab, and build the view in their own write transaction, so it already shows
 * the change.
 */
#include <cmath>
#include <cstdio>

#include "platform/time_text.hpp"
#include "storage/internal/connection.hpp"
#include "storage/internal/kernel_ops.hpp"
#include "storage/internal/tables.hpp"

namespace quarrow::storage {

namespace {

// The place in the list is the rank, and the lower rank wins: running is 0, completed 5. A status
// not listed gets 6 and loses even to completed.
int status_rank(const std::string& status) {
  static const char* order[] = {"running", "blocked", "planned", "pending", "failed", "completed"};
  for (int i = 0; i < 6; ++i) {
    if (status == order[i]) return i;
  }
  return 6;
}

// Seconds since the epoch of an RFC 3339 text, or NaN when it is not one.
double instant_of(const std::string& text) {
  int y, mo, d, h, mi;
  double s;
  int used = 0;
  // The separator is matched but not stored, and %n is not counted, so a full match returns 6.
  // Seconds are read as a double to keep their fraction, and used ends up at the first character
  // of the zone.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[Tt ]%2d:%2d:%lf%n", &y, &mo, &d, &h, &mi, &s, &used) != 6) {
    return std::nan("");
  }
  double offset = 0;
  std::string zone = text.substr(static_cast<std::size_t>(used));
  if (!zone.empty() && zone != "Z" && zone != "z") {
    int oh = 0, om = 0;
    char sign = 0;
    if (std::sscanf(zone.c_str(), "%c%2d:%2d", &sign, &oh, &om) != 3 || (sign != '+' && sign != '-')) {
      return std::nan("");
    }
    // A plus sign means local time is ahead of UTC, so the offset is subtracted at the end: 10:00
    // at +02:00 loses 7200 seconds and becomes 08:00 UTC.
    offset = (sign == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  }
  // Days from civil (proleptic Gregorian).
  y -= mo <= 2;
  // January and February count with the year before, which puts the leap day last. For 1970-01-01
  // the year becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is
  // 0, the epoch.
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  long days = era * 146097 + doe - 719468;
  return static_cast<double>(days) * 86400 + h * 3600 + mi * 60 + s - offset;
}

// Later by the instant; texts that are not times fall back to byte order.
bool later(const std::string& a, const std::string& b) {
  double ia = instant_of(a), ib = instant_of(b);
  // Byte order alone would be wrong across zones: 10:00+02:00 sorts after 09:00Z as text but is an
  // hour earlier. One unreadable side is enough to compare the texts instead.
  if (std::isnan(ia) || std::isnan(ib)) return a > b;
  return ia > ib;
}

// The lookup may bind the tab to its own packet; that write commits by itself
// before the view's read snapshot starts.
std::optional<TaskKernelView> assemble_view(sqlite3* db, const std::string& tab) {
  if (!find_task_packet_for_tab(db, tab)) return std::nullopt;
  // The view looks the packet up again, so its answer comes from the snapshot the other reads use,
  // and may be none if the task went away in between.
  return read_transaction(db, [&] { return task_kernel_view_in(db, tab); });
}

}  // namespace

// Opens no transaction of its own; the callers here supply one. Returns none when the tab has no
// packet.
std::optional<TaskKernelView> task_kernel_view_in(sqlite3* db, const std::string& tab) {
  auto packet = find_task_packet_for_tab(db, tab);
  if (!packet) return std::nullopt;
  TaskKernelView v;
  v.task_packet = std::move(*packet);
  const std::string& id = v.task_packet.id;
  v.latest_checkpoint = load_latest_context_snapshot(db, id);
  {
    // julianday compares instants whatever their zone, and gives NULL for a text it cannot read,
    // which sorts last in descending order. The rowid settles equal times.
    Statement plan(db, select_from<KernelPlan>() +
                           " WHERE task_id = ?1 ORDER BY julianday(updated_at) DESC, rowid DESC LIMIT 1");
    plan.bind(1, id);
    if (plan.step()) v.active_plan = read_row<KernelPlan>(plan);
  }
  {
    Statement items(db, select_from<KernelWorkItem>() +
                            " WHERE task_id = ?1 ORDER BY julianday(updated_at) DESC, rowid DESC LIMIT 24");
    items.bind(1, id);
    v.work_items = read_rows<KernelWorkItem>(items);
  }
  // Chosen from the 24 loaded rows, so a running item that 24 others were updated after is not
  // considered.
  v.current_work_item = select_current_work_item(v.work_items);
  // Entries keep this order, task first, then workspace, then global: at most 12 + 8 + 8 = 28. The
  // global scope uses the word global as its reference too, as pin_kernel_memory stores it.
  for (auto& m : load_kernel_memory_entries(db, "task", id, 12)) v.memory_entries.push_back(std::move(m));
  for (auto& m : load_kernel_memory_entries(db, "workspace", v.task_packet.workspace_id, 8)) {
    v.memory_entries.push_back(std::move(m));
  }
  for (auto& m : load_kernel_memory_entries(db, "global", "global", 8))
    v.memory_entries.push_back(std::move(m));
  v.session_refs = load_kernel_session_refs(db, id);
  v.facts = load_kernel_facts(db, id, 24);
  v.evidence = load_kernel_evidence(db, id, 36);
  return v;
}

std::vector<KernelSessionRef> load_kernel_session_refs(sqlite3* db, const std::string& task_id) {
  Statement stmt(db, select_from<KernelSessionRef>() +
                         " WHERE task_id = ?1 ORDER BY julianday(last_sync_at) DESC, rowid DESC");
  stmt.bind(1, task_id);
  return read_rows<KernelSessionRef>(stmt);
}

std::vector<KernelFact> load_kernel_facts(sqlite3* db, const std::string& task_id, int limit) {
  Statement stmt(db, select_from<KernelFact>() +
                         " WHERE task_id = ?1 ORDER BY julianday(updated_at) DESC, rowid DESC LIMIT ?2");
  stmt.bind(1, task_id).bind(2, limit);
  return read_rows<KernelFact>(stmt);
}

std::vector<KernelEvidence> load_kernel_evidence(sqlite3* db, const std::string& task_id, int limit) {
  Statement stmt(db, select_from<KernelEvidence>() +
                         " WHERE task_id = ?1 ORDER BY julianday(timestamp) DESC, rowid DESC LIMIT ?2");
  stmt.bind(1, task_id).bind(2, limit);
  return read_rows<KernelEvidence>(stmt);
}

std::vector<KernelMemoryEntry> load_kernel_memory_entries(sqlite3* db, const std::string& scope,
                                                          const std::string& scope_ref, int limit) {
  // The alias m lets the inner query name this entry's source_fact_id. An entry made from a fact
  // shows only while that fact is stored and not invalidated, so invalidating a fact hides its
  // memory without touching the entry.
  Statement stmt(db, select_from<KernelMemoryEntry>() +
                         " m WHERE scope = ?1 AND scope_ref = ?2 AND "
                         "(source_fact_id IS NULL OR EXISTS (SELECT 1 FROM kernel_facts f WHERE f.id = "
                         "m.source_fact_id AND f.status != 'invalidated')) "
                         "ORDER BY julianday(updated_at) DESC, rowid DESC LIMIT ?3");
  stmt.bind(1, scope).bind(2, scope_ref).bind(3, limit);
  return read_rows<KernelMemoryEntry>(stmt);
}

// Prefers the active binding updated last; with none, falls back to the tab named in the task's
// packet.
std::optional<std::string> find_tab_for_task(sqlite3* db, const std::string& task_id) {
  {
    Statement stmt(db,
                   "SELECT terminal_tab_id FROM task_tab_bindings WHERE task_id = ?1 AND state = 'active' "
                   "ORDER BY julianday(updated_at) DESC, rowid DESC LIMIT 1");
    stmt.bind(1, task_id);
    if (stmt.step()) return stmt.text(0);
  }
  Statement stmt(db, "SELECT terminal_tab_id FROM task_packets WHERE id = ?1");
  stmt.bind(1, task_id);
  if (stmt.step()) return stmt.text(0);
  return std::nullopt;
}

// The lowest status rank wins, then the later update. For pending, running at 09:00Z and running
// at 10:00Z, the choice moves to the second by rank 0 against 3, then to the third by time. On a
// full tie the earlier element stays.
std::optional<KernelWorkItem> select_current_work_item(const std::vector<KernelWorkItem>& items) {
  if (items.empty()) return std::nullopt;
  const KernelWorkItem* choice = &items.front();
  for (std::size_t i = 1; i < items.size(); ++i) {
    int rank = status_rank(items[i].status), best = status_rank(choice->status);
    if (rank < best || (rank == best && later(items[i].updated_at, choice->updated_at))) choice = &items[i];
  }
  return *choice;
}

Expected<std::optional<TaskKernelView>> get_task_kernel(const TerminalStorage& storage,
                                                        const std::string& terminal_tab_id) {
  return guarded([&] {
    auto db = connect(storage);
    return assemble_view(db.get(), terminal_tab_id);
  });
}

Expected<std::optional<TaskContext>> load_task_context_for_tab(const TerminalStorage& storage,
                                                               const std::string& terminal_tab_id) {
  return guarded([&]() -> std::optional<TaskContext> {
    auto db = connect(storage);
    if (!find_task_packet_for_tab(db.get(), terminal_tab_id)) return std::nullopt;
    return read_transaction(db.get(), [&]() -> std::optional<TaskContext> {
      auto packet = find_task_packet_for_tab(db.get(), terminal_tab_id);
      if (!packet) return std::nullopt;
      auto snapshot = load_latest_context_snapshot(db.get(), packet->id);
      auto boundary = load_latest_compact_boundary(db.get(), packet->id);
      return TaskContext{std::move(*packet), std::move(snapshot), std::move(boundary)};
    });
  });
}

Expected<std::optional<TaskKernelView>> mark_kernel_fact_status(const TerminalStorage& storage,
                                                                const std::string& fact_id,
                                                                const std::string& status) {
  return guarded([&]() -> std::optional<TaskKernelView> {
    auto db = connect(storage);
    return write_transaction(db.get(), [&]() -> std::optional<TaskKernelView> {
      std::string task_id;
      {
        Statement find(db.get(), "SELECT task_id FROM kernel_facts WHERE id = ?1");
        find.bind(1, fact_id);
        if (!find.step()) return std::nullopt;
        task_id = find.text(0);
      }
      // The new time also moves the fact up in load_kernel_facts. Setting invalidated hides the
      // memory entries made from this fact.
      Statement update(db.get(), "UPDATE kernel_facts SET status = ?1, updated_at = ?2 WHERE id = ?3");
      update.bind(1, status).bind(2, now_rfc3339_local_nanos()).bind(3, fact_id);
      update.run();
      auto tab = find_tab_for_task(db.get(), task_id);
      if (!tab) fail_store("Task kernel not found.");
      return task_kernel_view_in(db.get(), *tab);
    });
  });
}

Expected<std::optional<TaskKernelView>> pin_kernel_memory(const TerminalStorage& storage,
                                                          const std::string& fact_id) {
  return guarded([&]() -> std::optional<TaskKernelView> {
    auto db = connect(storage);
    return write_transaction(db.get(), [&]() -> std::optional<TaskKernelView> {
      KernelFact fact;
      {
        static const std::string sql = select_from<KernelFact>() + " WHERE id = ?1";
        Statement find(db.get(), sql);
        find.bind(1, fact_id);
        if (!find.step()) return std::nullopt;
        auto found = read_row<KernelFact>(find);
        if (!found) return std::nullopt;
        fact = std::move(*found);
      }
      auto tab = find_tab_for_task(db.get(), fact.task_id);
      if (!tab) fail_store("Task kernel not found.");
      auto packet = find_task_packet_for_tab(db.get(), *tab);
      if (!packet) fail_store("Task packet not found.");
      struct Scope {
        const char* scope;
        std::string ref;
        const char* priority;
      };
      std::vector<Scope> scopes = {{"task", fact.task_id, "high"},
                                   {"workspace", packet->workspace_id, "high"}};
      // A risk, requirement or decision gives three entries, the global one at medium; a fact of
      // another kind gives two, both high.
      if (fact.kind == "risk" || fact.kind == "requirement" || fact.kind == "decision") {
        scopes.push_back({"global", "global", "medium"});
      }
      for (const auto& s : scopes) {
        KernelMemoryEntry m;
        // The id is made from the same four values that upsert_kernel_fact uses for its task
        // entry, so pinning turns that automatic entry into a manual one instead of adding a
        // second.
        m.id = memory_entry_id(s.scope, s.ref, fact.kind, fact.statement);
        m.scope = s.scope;
        m.scope_ref = s.ref;
        m.kind = fact.kind;
        m.priority = s.priority;
        m.pin_state = "manual";
        m.content = fact.statement;
        m.source_fact_id = fact.id;
        m.source_evidence_ids = fact.source_evidence_ids;
        m.tags = memory_tags_for_kind(fact.kind);
        m.decay_eligible = false;
        m.updated_at = now_rfc3339_local_nanos();
        upsert_kernel_memory_entry(db.get(), m);
      }
      return task_kernel_view_in(db.get(), *tab);
    });
  });
}

}  // namespace quarrow::storage
