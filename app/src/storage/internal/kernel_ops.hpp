#pragma once
// The task kernel's steps on a connection the caller holds, inside its
// transaction when it has one; failures throw StoreFailure. The public
// operations in task_kernel.hpp each run one of these in one transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/internal/sql.hpp"
#include "storage/task_kernel.hpp"

namespace quarrow::storage {

// ---- tasks of tabs ----
std::optional<TaskPacket> find_task_packet_for_tab(sqlite3* db, const std::string& terminal_tab_id);
void upsert_task_tab_binding(sqlite3* db, const std::string& task_id, const std::string& terminal_tab_id,
                             const std::string& workspace_id, const std::string& project_root,
                             const std::string& cli_id);
std::optional<ContextSnapshot> load_latest_context_snapshot(sqlite3* db, const std::string& task_id);
std::optional<CompactBoundary> load_latest_compact_boundary(sqlite3* db, const std::string& task_id);

// ---- snapshots ----
TaskContext record_task_snapshot_in(sqlite3* db, const TaskSnapshotInput& input);

// ---- writes ----
void upsert_kernel_session_ref(sqlite3* db, const std::string& task_id, const std::string& terminal_tab_id,
                               const std::string& cli_id, const std::optional<std::string>& transport_kind,
                               const std::optional<AgentTransportSession>& session,
                               const std::string& sync_time, std::optional<std::int32_t> exit_code);
void insert_kernel_evidence(sqlite3* db, const KernelEvidence& evidence);
void upsert_kernel_fact(sqlite3* db, const KernelFact& fact);
void upsert_kernel_plan(sqlite3* db, const KernelPlan& plan);
void upsert_kernel_work_item(sqlite3* db, const KernelWorkItem& item);
void upsert_kernel_memory_entry(sqlite3* db, const KernelMemoryEntry& entry);
// Deletes the message's evidence and drops its ids from the facts and memory
// entries that cite them, so a message ingested again cites only what exists.
void forget_message_evidence(sqlite3* db, const std::string& message_id);

// ---- reads ----
std::vector<KernelSessionRef> load_kernel_session_refs(sqlite3* db, const std::string& task_id);
std::vector<KernelFact> load_kernel_facts(sqlite3* db, const std::string& task_id, int limit);
std::vector<KernelEvidence> load_kernel_evidence(sqlite3* db, const std::string& task_id, int limit);
std::vector<KernelMemoryEntry> load_kernel_memory_entries(sqlite3* db, const std::string& scope,
                                                          const std::string& scope_ref, int limit);
std::optional<std::string> find_tab_for_task(sqlite3* db, const std::string& task_id);
// The tab's view on the caller's transaction (none when the tab has no task).
std::optional<TaskKernelView> task_kernel_view_in(sqlite3* db, const std::string& terminal_tab_id);

// ---- checkpoints and compaction ----
std::vector<MessageTurn> load_hot_turns_after_boundary(sqlite3* db, const TaskPacket& packet,
                                                       std::size_t limit);
std::optional<CompactionOutcome> compact_tab_context(sqlite3* db, const std::string& terminal_tab_id,
                                                     const std::string& trigger_reason, bool force);

// ---- finishing a message ----
// Feeds a finished assistant message to the kernel and the recall memory;
// what an earlier finalise of the message left is replaced unless this is
// its first.
void ingest_assistant_message_in(sqlite3* db, const MessageFinalizeRequest& request, bool first_finalise);

}  // namespace quarrow::storage
