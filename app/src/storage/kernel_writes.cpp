/*
 * Writes a task's facts, memory entries, plans, work items, session references and evidence. At
 * the centre, upsert_kernel_fact compares a new fact with stored ones of the same task, kind and
 * subject, then either refreshes the matching row, or overrules contrary rows and inserts the new
 * fact, with a memory entry when it is verified with high confidence. In forget_message_evidence,
 * deleted evidence ids are taken out of the facts and memory that cite them. No function here
 * opens a transaction, so callers must group the calls that belong together.
 */
#include <set>

#include "platform/ids.hpp"
#include "storage/internal/kernel_ops.hpp"
#include "storage/internal/tables.hpp"

namespace quarrow::storage {

namespace {

int confidence_rank(const std::string& confidence) {
  return confidence == "high" ? 3 : confidence == "medium" ? 2 : 1;
}

// What a new fact is compared with: the stored facts of its subject that
// state the same or that it can overrule (another polarity, neither neutral),
// by id, statement and polarity. The others would be passed over; SQLite
// leaves them out, in the order the rest come.
struct SubjectFact {
  std::string id;
  std::string statement;
  std::string polarity;
};

// Must agree with the tests in upsert_kernel_fact: this decides which contrary rows SQLite
// returns, the loop there what happens to them. A case added to the loop alone would see no rows.
bool may_overrule(const KernelFact& fact) {
  return fact.kind != "risk" && fact.subject != "general" && fact.polarity != "neutral" &&
         ((fact.status == "verified" && fact.confidence == "high") || fact.status == "inferred");
}

std::vector<SubjectFact> facts_of_subject(sqlite3* db, const KernelFact& fact) {
  // With ?5 false the second half drops out and just rows of the same statement come back. That
  // comparison is exact; near matches are caught later by id.
  Statement stmt(db,
                 "SELECT id, statement, polarity FROM kernel_facts WHERE task_id = ?1 AND kind = ?2 AND "
                 "subject = ?3 AND (statement = ?4 OR (?5 AND polarity != 'neutral' AND polarity != ?6))");
  stmt.bind(1, fact.task_id).bind(2, fact.kind).bind(3, fact.subject).bind(4, fact.statement);
  stmt.bind(5, may_overrule(fact)).bind(6, fact.polarity);
  std::vector<SubjectFact> rows;
  while (stmt.step()) rows.push_back({stmt.text(0), stmt.text(1), stmt.text(2)});
  return rows;
}

std::optional<KernelFact> fact_by_id(sqlite3* db, const std::string& id) {
  static const std::string sql = select_from<KernelFact>() + " WHERE id = ?1";
  Statement stmt(db, sql);
  stmt.bind(1, id);
  if (!stmt.step()) return std::nullopt;
  return read_row<KernelFact>(stmt);
}

void refresh_fact(sqlite3* db, const KernelFact& row, const KernelFact& fact) {
  // Verified is kept once either side has it; otherwise the new status replaces the stored one,
  // even an invalidated one. Confidence can rise but not fall: stored verified and medium met by
  // inferred and high becomes verified and high, and a later inferred and low changes neither.
  std::string status = row.status == "verified" || fact.status == "verified" ? "verified" : fact.status;
  std::string confidence =
      confidence_rank(fact.confidence) > confidence_rank(row.confidence) ? fact.confidence : row.confidence;
  // Polarity and origin follow the latest telling, evidence ids are joined, and the statement
  // stays as first stored.
  Statement update(db,
                   "UPDATE kernel_facts SET status = ?1, confidence = ?2, source_evidence_ids_json = ?3, "
                   "updated_at = ?4, polarity = ?5, origin = ?6 WHERE id = ?7");
  update.bind(1, status).bind(2, confidence);
  update.bind(3, encode_json_column(
                     merge_unique_nonblank_strings(row.source_evidence_ids, fact.source_evidence_ids)));
  update.bind(4, fact.updated_at).bind(5, fact.polarity).bind(6, fact.origin).bind(7, row.id);
  update.run();
}

}  // namespace

std::string memory_priority_for_kind(const std::string& kind) {
  if (kind == "requirement" || kind == "decision") return "high";
  if (kind == "codebase" || kind == "runtime") return "medium";
  return "low";
}

std::vector<std::string> memory_tags_for_kind(const std::string& kind) {
  if (kind == "risk" || kind == "runtime" || kind == "codebase" || kind == "requirement") return {kind};
  if (kind == "decision") return {"decision", "workflow"};
  return {"output"};
}

std::vector<std::string> memory_tags_for_fact(const KernelFact& fact) {
  auto tags = memory_tags_for_kind(fact.kind);
  if (fact.subject != "general") tags.push_back(fact.subject);
  return tags;
}

void upsert_kernel_session_ref(sqlite3* db, const std::string& task_id, const std::string& terminal_tab_id,
                               const std::string& cli_id, const std::optional<std::string>& transport_kind,
                               const std::optional<AgentTransportSession>& session,
                               const std::string& sync_time, std::optional<std::int32_t> exit_code) {
  // One row per task, tab and CLI. The id is not among the updated columns, so on a conflict the
  // row keeps its first id and the one made below is dropped.
  static const std::string sql = upsert_sql<KernelSessionRef>(
      "task_id, terminal_tab_id, cli_id", {"transport_kind", "native_session_id", "native_turn_id", "model",
                                           "permission_mode", "resume_capable", "state", "last_sync_at"});
  Statement stmt(db, sql);
  KernelSessionRef ref;
  ref.id = make_id("ksr");
  ref.task_id = task_id;
  ref.terminal_tab_id = terminal_tab_id;
  ref.cli_id = cli_id;
  ref.transport_kind = transport_kind;
  if (session) {
    ref.native_session_id = session->thread_id;
    ref.native_turn_id = session->turn_id;
    ref.model = session->model;
    ref.permission_mode = session->permission_mode;
    ref.resume_capable = session->thread_id && !is_blank(*session->thread_id);
  }
  // A missing exit code counts as stale, the same as a non-zero one.
  ref.state = exit_code && *exit_code == 0 ? "active" : "stale";
  ref.last_sync_at = sync_time;
  bind_row(stmt, ref);
  stmt.run();
}

void insert_kernel_evidence(sqlite3* db, const KernelEvidence& e) {
  Statement stmt(db, insert_sql<KernelEvidence>());
  bind_row(stmt, e);
  stmt.run();
}

void upsert_kernel_fact(sqlite3* db, const KernelFact& fact) {
  std::vector<std::string> superseded;
  for (const auto& row : facts_of_subject(db, fact)) {
    if (row.statement == fact.statement) {
      // SubjectFact carries three columns; the merge also needs the stored status, confidence and
      // evidence, so the row is read whole. The same statement ends the work here, with no insert
      // and no new memory entry.
      if (auto stored = fact_by_id(db, row.id)) refresh_fact(db, *stored, fact);
      return;
    }
    if (fact.kind == "risk" || fact.subject == "general" || fact.polarity == "neutral" ||
        row.polarity == "neutral" || row.polarity == fact.polarity) {
      continue;
    }
    // A verified fact of high confidence overrules a contrary one, whose id then goes into
    // supersedes_fact_ids of the new row. An inferred fact is weaker: it sets a contrary inferred
    // fact to pending, leaves a verified one verified, and does not revive an invalidated one.
    if (fact.status == "verified" && fact.confidence == "high") {
      Statement invalidate(
          db,
          "UPDATE kernel_facts SET status = 'invalidated', updated_at = ?1 WHERE id = ?2 AND "
          "status != 'invalidated'");
      invalidate.bind(1, fact.updated_at).bind(2, row.id);
      invalidate.run();
      superseded.push_back(row.id);
    } else if (fact.status == "inferred") {
      Statement demote(
          db,
          "UPDATE kernel_facts SET status = CASE WHEN status = 'verified' THEN 'verified' ELSE 'pending' "
          "END, updated_at = ?1 WHERE id = ?2 AND status != 'invalidated'");
      demote.bind(1, fact.updated_at).bind(2, row.id);
      demote.run();
    }
  }

  // Statements that differ only in case or outer white space share an id but
  // not the exact statement: treat the stored one as the same fact and refresh it.
  if (auto stored = fact_by_id(db, fact.id)) {
    refresh_fact(db, *stored, fact);
    return;
  }
  KernelFact stored = fact;
  stored.supersedes_fact_ids = std::move(superseded);
  Statement insert(db, insert_sql<KernelFact>());
  bind_row(insert, stored);
  insert.run();

  // Reached just by a fact inserted now, as both refresh paths return earlier.
  if (fact.status == "verified" && fact.confidence == "high") {
    KernelMemoryEntry m;
    m.id = memory_entry_id("task", fact.task_id, fact.kind, fact.statement);
    m.scope = "task";
    m.scope_ref = fact.task_id;
    m.kind = fact.kind;
    m.priority = memory_priority_for_kind(fact.kind);
    m.pin_state = "auto";
    m.content = fact.statement;
    m.source_fact_id = fact.id;
    m.source_evidence_ids = fact.source_evidence_ids;
    m.tags = memory_tags_for_fact(fact);
    m.decay_eligible = true;
    m.updated_at = fact.updated_at;
    upsert_kernel_memory_entry(db, m);
  }
}

void upsert_kernel_plan(sqlite3* db, const KernelPlan& plan) {
  // On a conflict the columns not listed, such as the task, keep their stored values.
  static const std::string sql =
      upsert_sql<KernelPlan>("id", {"title", "goal", "summary", "status", "updated_at"});
  Statement stmt(db, sql);
  bind_row(stmt, plan);
  stmt.run();
}

void upsert_kernel_work_item(sqlite3* db, const KernelWorkItem& w) {
  static const std::string sql =
      upsert_sql<KernelWorkItem>("id", {"summary", "result", "status", "updated_at"});
  Statement stmt(db, sql);
  bind_row(stmt, w);
  stmt.run();
}

void upsert_kernel_memory_entry(sqlite3* db, const KernelMemoryEntry& m) {
  // Scope, reference and kind are left out of the update because the id is made from them;
  // pin_state and decay_eligible are in it, which lets a pin take over an automatic entry.
  static const std::string sql = upsert_sql<KernelMemoryEntry>(
      "id", {"priority", "pin_state", "content", "source_fact_id", "source_evidence_ids_json", "last_used_at",
             "use_count", "tags_json", "decay_eligible", "updated_at"});
  Statement stmt(db, sql);
  bind_row(stmt, m);
  stmt.run();
}

void forget_message_evidence(sqlite3* db, const std::string& message_id) {
  std::set<std::string> gone;
  std::set<std::string> tasks;
  {
    // The ids must be collected before the delete, since afterwards nothing links the message to
    // them.
    Statement find(db, "SELECT id, task_id FROM kernel_evidence WHERE message_id = ?1");
    find.bind(1, message_id);
    while (find.step()) {
      gone.insert(find.text(0));
      tasks.insert(find.text(1));
    }
  }
  if (gone.empty()) return;
  {
    Statement del(db, "DELETE FROM kernel_evidence WHERE message_id = ?1");
    del.bind(1, message_id);
    del.run();
  }
  // Facts and the memory entries made from them copy their evidence ids; keep
  // only the ids that are still stored.
  auto without_gone = [&](const std::vector<std::string>& ids, std::vector<std::string>& kept) {
    kept.clear();
    for (const auto& id : ids) {
      if (!gone.count(id)) kept.push_back(id);
    }
    // True when something was dropped: ids a, b, c with b gone leave a, c, and 2 differs from 3.
    return kept.size() != ids.size();
  };
  struct Citing {
    const char* table;
    const char* of_task;
  };
  // Pinned entries of workspace and global scope are reached through their source fact; the scope
  // test adds task entries that have none.
  static constexpr Citing kCiting[] = {
      {"kernel_facts", "task_id = ?1"},
      {"kernel_memory_entries",
       "source_fact_id IN (SELECT id FROM kernel_facts WHERE task_id = ?1) "
       "OR (scope = 'task' AND scope_ref = ?1)"},
  };
  std::vector<std::string> kept;
  for (const auto& task : tasks) {
    for (const auto& citing : kCiting) {
      // Changes are gathered first and written after the select, because SQLite does not define
      // whether a row updated during a scan of its table is seen again. Rows citing nothing
      // deleted are not rewritten, and updated_at stays, so the view's order does not change.
      std::vector<std::pair<std::string, std::vector<std::string>>> changed;
      {
        Statement rows(db, std::string("SELECT id, source_evidence_ids_json FROM ") + citing.table +
                               " WHERE " + citing.of_task);
        rows.bind(1, task);
        while (rows.step()) {
          if (without_gone(decode_json_string_list(rows.text_view(1)), kept))
            changed.emplace_back(rows.text(0), kept);
        }
      }
      for (const auto& [id, ids] : changed) {
        Statement update(
            db, std::string("UPDATE ") + citing.table + " SET source_evidence_ids_json = ?1 WHERE id = ?2");
        update.bind(1, encode_json_column(ids)).bind(2, id);
        update.run();
      }
    }
  }
}

}  // namespace quarrow::storage
