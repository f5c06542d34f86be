#pragma once
// Finding a tab's task, binding tabs to tasks, and the newest checkpoint and
// compaction boundary of a task. All run on the caller's connection (and inside
// its transaction when it has one); failures throw StoreFailure.

#include <optional>
#include <string>

#include "storage/kernel_records.hpp"

struct sqlite3;

namespace quarrow::storage {

std::optional<TaskPacket> find_task_packet_for_tab(sqlite3* db, const std::string& terminal_tab_id);
void upsert_task_tab_binding(sqlite3* db, const std::string& task_id, const std::string& terminal_tab_id,
                             const std::string& workspace_id, const std::string& project_root,
                             const std::string& cli_id);
std::optional<ContextSnapshot> load_latest_context_snapshot(sqlite3* db, const std::string& task_id);
std::optional<CompactBoundary> load_latest_compact_boundary(sqlite3* db, const std::string& task_id);

}  // namespace quarrow::storage
