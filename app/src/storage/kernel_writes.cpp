#include "platform/ids.hpp"
#include "storage/sql.hpp"
#include "storage/task_kernel.hpp"

namespace quarrow::storage {

namespace {

int confidence_rank(const std::string& confidence) {
  return confidence == "high" ? 3 : confidence == "medium" ? 2 : 1;
}

std::vector<KernelFactMatch> facts_of_subject(sqlite3* db, const KernelFact& fact) {
  Statement stmt(db, std::string("SELECT ") + kFactMatchColumns +
                         " FROM kernel_facts WHERE task_id = ?1 AND kind = ?2 AND subject = ?3");
  stmt.bind(1, fact.task_id).bind(2, fact.kind).bind(3, fact.subject);
  std::vector<KernelFactMatch> rows;
  while (stmt.step()) rows.push_back(read_kernel_fact_match_row(stmt));
  return rows;
}

void refresh_fact(sqlite3* db, const KernelFactMatch& row, const KernelFact& fact) {
  std::string status = row.status == "verified" || fact.status == "verified" ? "verified" : fact.status;
  std::string confidence =
      confidence_rank(fact.confidence) > confidence_rank(row.confidence) ? fact.confidence : row.confidence;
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
  Statement stmt(
      db, std::string("INSERT INTO kernel_session_refs (") + kSessionRefColumns +
              ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
              "ON CONFLICT(task_id, terminal_tab_id, cli_id) DO UPDATE SET "
              "transport_kind = excluded.transport_kind, native_session_id = excluded.native_session_id, "
              "native_turn_id = excluded.native_turn_id, model = excluded.model, "
              "permission_mode = excluded.permission_mode, resume_capable = excluded.resume_capable, "
              "state = excluded.state, last_sync_at = excluded.last_sync_at");
  std::optional<std::string> none;
  bool resumable = session && session->thread_id && !is_blank(*session->thread_id);
  stmt.bind(1, make_id("ksr")).bind(2, task_id).bind(3, terminal_tab_id).bind(4, cli_id);
  stmt.bind(5, transport_kind)
      .bind(6, session ? session->thread_id : none)
      .bind(7, session ? session->turn_id : none);
  stmt.bind(8, session ? session->model : none).bind(9, session ? session->permission_mode : none);
  stmt.bind(10, resumable).bind(11, exit_code && *exit_code == 0 ? "active" : "stale").bind(12, sync_time);
  stmt.run();
}

void insert_kernel_evidence(sqlite3* db, const KernelEvidence& e) {
  Statement stmt(db, std::string("INSERT INTO kernel_evidence (") + kEvidenceColumns +
                         ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  stmt.bind(1, e.id).bind(2, e.task_id).bind(3, e.message_id).bind(4, e.terminal_tab_id).bind(5, e.cli_id);
  stmt.bind(6, e.evidence_type).bind(7, e.summary).bind(8, e.payload_ref).bind(9, e.timestamp);
  stmt.run();
}

void upsert_kernel_fact(sqlite3* db, const KernelFact& fact) {
  std::vector<std::string> superseded;
  for (const auto& row : facts_of_subject(db, fact)) {
    if (row.statement == fact.statement) {
      refresh_fact(db, row, fact);
      return;
    }
    if (fact.kind == "risk" || fact.subject == "general" || fact.polarity == "neutral" ||
        row.polarity == "neutral" || row.polarity == fact.polarity) {
      continue;
    }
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
  {
    Statement same_id(db, std::string("SELECT ") + kFactMatchColumns + " FROM kernel_facts WHERE id = ?1");
    same_id.bind(1, fact.id);
    if (same_id.step()) {
      refresh_fact(db, read_kernel_fact_match_row(same_id), fact);
      return;
    }
  }
  Statement insert(
      db,
      "INSERT INTO kernel_facts (id, task_id, kind, subject, polarity, origin, statement, status, "
      "source_evidence_ids_json, supersedes_fact_ids_json, owner_cli, confidence, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  insert.bind(1, fact.id)
      .bind(2, fact.task_id)
      .bind(3, fact.kind)
      .bind(4, fact.subject)
      .bind(5, fact.polarity);
  insert.bind(6, fact.origin).bind(7, fact.statement).bind(8, fact.status);
  insert.bind(9, encode_json_column(fact.source_evidence_ids)).bind(10, encode_json_column(superseded));
  insert.bind(11, fact.owner_cli).bind(12, fact.confidence).bind(13, fact.updated_at);
  insert.run();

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
  Statement stmt(
      db, std::string("INSERT INTO kernel_plans (") + kPlanColumns +
              ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(id) DO UPDATE SET title = excluded.title, "
              "goal = excluded.goal, summary = excluded.summary, status = excluded.status, "
              "updated_at = excluded.updated_at");
  stmt.bind(1, plan.id).bind(2, plan.task_id).bind(3, plan.title).bind(4, plan.goal).bind(5, plan.summary);
  stmt.bind(6, plan.status).bind(7, plan.updated_at);
  stmt.run();
}

void upsert_kernel_work_item(sqlite3* db, const KernelWorkItem& w) {
  Statement stmt(db, std::string("INSERT INTO kernel_work_items (") + kWorkItemColumns +
                         ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT(id) DO UPDATE SET "
                         "summary = excluded.summary, result = excluded.result, status = excluded.status, "
                         "updated_at = excluded.updated_at");
  stmt.bind(1, w.id).bind(2, w.task_id).bind(3, w.step_id).bind(4, w.owner_cli).bind(5, w.title);
  stmt.bind(6, w.summary).bind(7, w.result).bind(8, w.status).bind(9, w.updated_at);
  stmt.run();
}

void upsert_kernel_memory_entry(sqlite3* db, const KernelMemoryEntry& m) {
  Statement stmt(
      db,
      "INSERT INTO kernel_memory_entries (id, scope, scope_ref, kind, priority, pin_state, content, "
      "source_fact_id, source_evidence_ids_json, last_used_at, use_count, tags_json, decay_eligible, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
      "ON CONFLICT(id) DO UPDATE SET priority = excluded.priority, pin_state = excluded.pin_state, "
      "content = excluded.content, source_fact_id = excluded.source_fact_id, "
      "source_evidence_ids_json = excluded.source_evidence_ids_json, last_used_at = excluded.last_used_at, "
      "use_count = excluded.use_count, tags_json = excluded.tags_json, "
      "decay_eligible = excluded.decay_eligible, updated_at = excluded.updated_at");
  stmt.bind(1, m.id)
      .bind(2, m.scope)
      .bind(3, m.scope_ref)
      .bind(4, m.kind)
      .bind(5, m.priority)
      .bind(6, m.pin_state);
  stmt.bind(7, m.content).bind(8, m.source_fact_id).bind(9, encode_json_column(m.source_evidence_ids));
  stmt.bind(10, m.last_used_at).bind_count(11, m.use_count).bind(12, encode_json_column(m.tags));
  stmt.bind(13, m.decay_eligible).bind(14, m.updated_at);
  stmt.run();
}

}  // namespace quarrow::storage
