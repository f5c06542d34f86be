/*
 * Ties each table to a C++ struct at compile time: a Row specialisation holds the table's name and
 * a constexpr list that pairs SQL column names with member pointers, keys marked apart from plain
 * columns. No statement is written or run here; code that is handed a struct type can take its
 * table and columns from Row. Rows the user knows by a name also carry repaired_record, which
 * turns a row into the kind and name a repair notice shows, with a look-up through the connection
 * where the row does not hold that name. The strings are the stored names, so they change only
 * together with the schema, while members can be renamed freely.
 */
#pragma once
// The row of every table the store reads or writes, declared once (see
// rows.hpp), in the order of the table's columns.

#include <optional>
#include <string>

#include "storage/internal/rows.hpp"
#include "storage/internal/streamed_texts.hpp"
#include "storage/kernel_records.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::storage {

// A row of the message event log; written, never read.
struct MessageEvent {
  // The event's own key, apart from message_id, so one message can have many events.
  std::string id;
  std::string terminal_tab_id;
  // The one member here that can be absent; the others are plain strings, so a missing value could
  // only be written as an empty text.
  std::optional<std::string> session_id;
  std::string message_id;
  std::string event_type;
  // JSON already made into text by whoever fills the struct, which is why the member keeps the
  // column's suffix.
  std::string payload_json;
  std::string created_at;
};

// The task a tab works on.
struct TaskTabBinding {
  // Key together with terminal_tab_id: (t1, a) and (t1, b) are two bindings of one task, and a tab
  // can likewise stand in several rows.
  std::string task_id;
  std::string terminal_tab_id;
  std::string workspace_id;
  std::string project_root;
  std::string cli_id;
  std::string state;
  std::string updated_at;
  std::string created_at;
};

// The title of a tab, or its id when it has none, for telling which tab was repaired.
std::string tab_title(sqlite3* db, const std::string& tab_id);
// The same for the tab a stored message belongs to.
std::string tab_title_of_message(sqlite3* db, const std::string& message_id);

// This list also makes up the start of removed_workspaces, so a column added here has to be added
// to both tables.
template <>
struct Row<PersistedWorkspaceRef> {
  using T = PersistedWorkspaceRef;
  // The name is in the row, so the connection stays unnamed and no query runs. The parameter is
  // there because other rows need it for a look-up.
  static RepairedRecord repaired_record(sqlite3*, const T& row) { return {"项目", row.name}; }
  static constexpr std::string_view table = "workspaces";
  static constexpr auto columns() {
    // Name and member are paired by hand. Two columns of one type with their members swapped would
    // still compile, and each value would land in the other's column.
    return records::FieldList{key("id", &T::id),
                              column("name", &T::name),
                              column("root_path", &T::root_path),
                              column("location_kind", &T::location_kind),
                              column("connection_id", &T::connection_id),
                              column("remote_path", &T::remote_path),
                              column("location_label", &T::location_label),
                              column("branch", &T::branch),
                              column("current_writer", &T::current_writer),
                              column("active_agent", &T::active_agent),
                              column("dirty_files", &T::dirty_files),
                              column("failing_checks", &T::failing_checks),
                              column("last_snapshot", &T::last_snapshot)};
  }
};

// Has to come after Row<PersistedWorkspaceRef>, whose specialisation must be declared before its
// columns are used here.
template <>
struct Row<RemovedWorkspace> {
  using T = RemovedWorkspace;
  // Its own kind, so that a notice tells a removed project from an open one of the same name.
  static RepairedRecord repaired_record(sqlite3*, const T& row) { return {"已删除的项目", row.name}; }
  static constexpr std::string_view table = "removed_workspaces";
  static constexpr auto columns() {
    // The thirteen columns of workspaces, key included, then removed_at as the fourteenth. The
    // first thirteen still point to members of PersistedWorkspaceRef, so they fit this struct only
    // as long as it derives from that one. A new column of workspaces lands before removed_at, not
    // after it.
    return records::concat_fields(Row<PersistedWorkspaceRef>::columns(),
                                  records::FieldList{column("removed_at", &T::removed_at)});
  }
};

template <>
struct Row<PersistedTerminalTab> {
  using T = PersistedTerminalTab;
  // Uses the title the row already carries; tab_title is for rows that hold only the tab's id.
  static RepairedRecord repaired_record(sqlite3*, const T& row) { return {"标签页", row.title}; }
  static constexpr std::string_view table = "terminal_tabs";
  static constexpr auto columns() {
    // Seven of these columns hold JSON. Their names end in _json while the members' do not, so
    // neither name can be derived from the other without that rule. The boundaries, sessions and
    // overrides are each one value in the tab's row, so a change to any of them writes that column
    // whole.
    return records::FieldList{key("id", &T::id),
                              column("title", &T::title),
                              column("workspace_id", &T::workspace_id),
                              column("selected_cli", &T::selected_cli),
                              column("selected_agent_json", &T::selected_agent),
                              column("plan_mode", &T::plan_mode),
                              column("fast_mode", &T::fast_mode),
                              column("effort_level", &T::effort_level),
                              column("model_overrides_json", &T::model_overrides),
                              column("permission_overrides_json", &T::permission_overrides),
                              column("transport_sessions_json", &T::transport_sessions),
                              column("context_boundaries_by_cli_json", &T::context_boundaries_by_cli),
                              column("handoff_json", &T::handoff),
                              column("draft_prompt", &T::draft_prompt),
                              column("draft_attachments_json", &T::draft_attachments),
                              column("status", &T::status),
                              column("last_active_at", &T::last_active_at)};
  }
};

// A conversation without its messages, which are rows of chat_messages.
template <>
struct Row<PersistedConversationSession> {
  using T = PersistedConversationSession;
  // The row holds only its tab's id, so the title is looked up, and a tab without a title is told
  // by that id. Conversations and messages share the kind of the tab itself, as that is where the
  // user sees them.
  static RepairedRecord repaired_record(sqlite3* db, const T& row) {
    return {"标签页", tab_title(db, row.terminal_tab_id)};
  }
  static constexpr std::string_view table = "conversation_sessions";
  static constexpr auto columns() {
    // Only id is a key. terminal_tab_id is a plain column, so a search by tab is a condition the
    // statement has to add itself.
    return records::FieldList{key("id", &T::id),
                              column("terminal_tab_id", &T::terminal_tab_id),
                              column("workspace_id", &T::workspace_id),
                              column("project_root", &T::project_root),
                              column("project_name", &T::project_name),
                              column("compacted_summaries_json", &T::compacted_summaries),
                              column("last_compacted_at", &T::last_compacted_at),
                              column("created_at", &T::created_at),
                              column("updated_at", &T::updated_at)};
  }
};

// The message's own columns; session_id, terminal_tab_id and message_order
// are the place the appending writer gives it. Its long columns are read with
// the pieces a streaming reply keeps of them (streamed_texts.hpp).
template <>
struct Row<PersistedChatMessage> {
  using T = PersistedChatMessage;
  // The struct maps no tab id, so the tab is found from the message's id. That works only for a
  // message that is stored, not for one still to be appended.
  static RepairedRecord repaired_record(sqlite3* db, const T& row) {
    return {"标签页", tab_title_of_message(db, row.id)};
  }
  // The read expressions of the long columns spell out this table name, so they have to change
  // along with it.
  static constexpr std::string_view table = "chat_messages";
  static constexpr auto columns() {
    // The three columns with read_as are selected by an expression instead of their name. If a
    // streaming row's content is "Hel" and its pieces are "Hello" and " world", it reads "Hello
    // world"; selecting the bare column would give "Hel". Once is_streaming is off, the row's own
    // value is read. An empty blob in raw_content reads as the content, so a bare select of that
    // column would lose the raw text. is_streaming itself is a plain column, and writing it alone
    // changes which of the two sources the long columns read from.
    return records::FieldList{key("id", &T::id),
                              column("role", &T::role),
                              column("cli_id", &T::cli_id),
                              column("selected_agent_json", &T::selected_agent),
                              column("automation_run_id", &T::automation_run_id),
                              column("workflow_run_id", &T::workflow_run_id),
                              column("workflow_node_id", &T::workflow_node_id),
                              column("timestamp", &T::timestamp),
                              column("content", &T::content).read_as(kStreamedContent),
                              column("raw_content", &T::raw_content).read_as(kStreamedRawContent),
                              column("content_format", &T::content_format),
                              column("transport_kind", &T::transport_kind),
                              column("blocks_json", &T::blocks).read_as(kStreamedBlocks),
                              column("attachments_json", &T::attachments),
                              column("is_streaming", &T::is_streaming),
                              column("duration_ms", &T::duration_ms),
                              column("exit_code", &T::exit_code),
                              column("prompt_tokens", &T::prompt_tokens),
                              column("completion_tokens", &T::completion_tokens),
                              column("total_tokens", &T::total_tokens)};
  }
};

// Has no repaired_record: rows that are not read cannot turn out repaired.
template <>
struct Row<MessageEvent> {
  using T = MessageEvent;
  static constexpr std::string_view table = "message_events";
  static constexpr auto columns() {
    return records::FieldList{key("id", &T::id),
                              column("terminal_tab_id", &T::terminal_tab_id),
                              column("session_id", &T::session_id),
                              column("message_id", &T::message_id),
                              column("event_type", &T::event_type),
                              column("payload_json", &T::payload_json),
                              column("created_at", &T::created_at)};
  }
};

// From here down no row has a repaired_record, so these declarations offer no name of their own
// for a repair notice. Giving one of them a name takes a repaired_record like those above.
template <>
struct Row<TaskPacket> {
  using T = TaskPacket;
  static constexpr std::string_view table = "task_packets";
  static constexpr auto columns() {
    // Five columns hold JSON: the questions, risks, files, commands and session ids. The last is a
    // list kept inside the row, so comparing the column with a single session id in SQL would not
    // find it.
    return records::FieldList{key("id", &T::id),
                              column("terminal_tab_id", &T::terminal_tab_id),
                              column("workspace_id", &T::workspace_id),
                              column("project_root", &T::project_root),
                              column("project_name", &T::project_name),
                              column("title", &T::title),
                              column("goal", &T::goal),
                              column("status", &T::status),
                              column("current_owner_cli", &T::current_owner_cli),
                              column("latest_conclusion", &T::latest_conclusion),
                              column("open_questions_json", &T::open_questions),
                              column("risks_json", &T::risks),
                              column("next_step", &T::next_step),
                              column("relevant_files_json", &T::relevant_files),
                              column("relevant_commands_json", &T::relevant_commands),
                              column("linked_session_ids_json", &T::linked_session_ids),
                              column("latest_snapshot_id", &T::latest_snapshot_id),
                              column("updated_at", &T::updated_at),
                              column("created_at", &T::created_at)};
  }
};

// The only row here with two keys. A statement that matched by task_id alone would change (t1, b)
// along with (t1, a).
template <>
struct Row<TaskTabBinding> {
  using T = TaskTabBinding;
  static constexpr std::string_view table = "task_tab_bindings";
  static constexpr auto columns() {
    // updated_at stands before created_at, here and in task_packets, the reverse of
    // conversation_sessions. Both are strings in this struct, so code that read them by the wrong
    // position would swap them without an error.
    return records::FieldList{key("task_id", &T::task_id),
                              key("terminal_tab_id", &T::terminal_tab_id),
                              column("workspace_id", &T::workspace_id),
                              column("project_root", &T::project_root),
                              column("cli_id", &T::cli_id),
                              column("state", &T::state),
                              column("updated_at", &T::updated_at),
                              column("created_at", &T::created_at)};
  }
};

// task_id is a plain column, so a task can have any number of snapshots, each under its own id.
template <>
struct Row<ContextSnapshot> {
  using T = ContextSnapshot;
  static constexpr std::string_view table = "context_snapshots";
  static constexpr auto columns() {
    // The six JSON columns run from facts_confirmed_json to open_questions_json without a break.
    // The last has the same name as a column of task_packets but is stored apart, so a change to
    // one does not reach the other.
    return records::FieldList{key("id", &T::id),
                              column("task_id", &T::task_id),
                              column("trigger_reason", &T::trigger_reason),
                              column("summary", &T::summary),
                              column("facts_confirmed_json", &T::facts_confirmed),
                              column("work_completed_json", &T::work_completed),
                              column("files_touched_json", &T::files_touched),
                              column("commands_run_json", &T::commands_run),
                              column("failures_json", &T::failures),
                              column("open_questions_json", &T::open_questions),
                              column("next_step", &T::next_step),
                              column("source_user_prompt", &T::source_user_prompt),
                              column("source_assistant_summary", &T::source_assistant_summary),
                              column("created_at", &T::created_at)};
  }
};

// No JSON here: each column is named exactly as its member. Message and snapshot are referred to
// by id only, so reading their contents takes another query.
template <>
struct Row<CompactBoundary> {
  using T = CompactBoundary;
  static constexpr std::string_view table = "compact_boundaries";
  static constexpr auto columns() {
    return records::FieldList{key("id", &T::id),
                              column("task_id", &T::task_id),
                              column("terminal_tab_id", &T::terminal_tab_id),
                              column("boundary_message_id", &T::boundary_message_id),
                              column("snapshot_id", &T::snapshot_id),
                              column("trigger_reason", &T::trigger_reason),
                              column("created_at", &T::created_at)};
  }
};

// The row's key is id; native_session_id is a plain column and cannot stand in for it in a look-up
// by key. Nothing declared here keeps a task, tab and CLI to a single row, so a writer that wants
// one has to see to it.
template <>
struct Row<KernelSessionRef> {
  using T = KernelSessionRef;
  static constexpr std::string_view table = "kernel_session_refs";
  static constexpr auto columns() {
    return records::FieldList{key("id", &T::id),
                              column("task_id", &T::task_id),
                              column("terminal_tab_id", &T::terminal_tab_id),
                              column("cli_id", &T::cli_id),
                              column("transport_kind", &T::transport_kind),
                              column("native_session_id", &T::native_session_id),
                              column("native_turn_id", &T::native_turn_id),
                              column("model", &T::model),
                              column("permission_mode", &T::permission_mode),
                              column("resume_capable", &T::resume_capable),
                              column("state", &T::state),
                              column("last_sync_at", &T::last_sync_at)};
  }
};

// Refers to evidence and to other facts through JSON columns instead of a link table. Deleting a
// fact or a piece of evidence therefore leaves its id in these lists unless they are rewritten
// too.
template <>
struct Row<KernelFact> {
  using T = KernelFact;
  static constexpr std::string_view table = "kernel_facts";
  static constexpr auto columns() {
    return records::FieldList{key("id", &T::id),
                              column("task_id", &T::task_id),
                              column("kind", &T::kind),
                              column("subject", &T::subject),
                              column("polarity", &T::polarity),
                              column("origin", &T::origin),
                              column("statement", &T::statement),
                              column("status", &T::status),
                              column("source_evidence_ids_json", &T::source_evidence_ids),
                              column("supersedes_fact_ids_json", &T::supersedes_fact_ids),
                              column("owner_cli", &T::owner_cli),
                              column("confidence", &T::confidence),
                              column("updated_at", &T::updated_at)};
  }
};

// Keeps a single time, in a column called timestamp, where the neighbouring tables have
// updated_at; a query shared between them cannot sort by one column name.
template <>
struct Row<KernelEvidence> {
  using T = KernelEvidence;
  static constexpr std::string_view table = "kernel_evidence";
  static constexpr auto columns() {
    return records::FieldList{key("id", &T::id),
                              column("task_id", &T::task_id),
                              column("message_id", &T::message_id),
                              column("terminal_tab_id", &T::terminal_tab_id),
                              column("cli_id", &T::cli_id),
                              column("evidence_type", &T::evidence_type),
                              column("summary", &T::summary),
                              column("payload_ref", &T::payload_ref),
                              column("timestamp", &T::timestamp)};
  }
};

// Linked to its task by task_id alone, a plain column, so the table can hold several plans for one
// task.
template <>
struct Row<KernelPlan> {
  using T = KernelPlan;
  static constexpr std::string_view table = "kernel_plans";
  static constexpr auto columns() {
    return records::FieldList{key("id", &T::id),
                              column("task_id", &T::task_id),
                              column("title", &T::title),
                              column("goal", &T::goal),
                              column("summary", &T::summary),
                              column("status", &T::status),
                              column("updated_at", &T::updated_at)};
  }
};

// Has a step_id but no column for a plan's id, so an item is tied to its task directly and a
// plan's items cannot be selected by plan from this table alone.
template <>
struct Row<KernelWorkItem> {
  using T = KernelWorkItem;
  static constexpr std::string_view table = "kernel_work_items";
  static constexpr auto columns() {
    return records::FieldList{key("id", &T::id),
                              column("task_id", &T::task_id),
                              column("step_id", &T::step_id),
                              column("owner_cli", &T::owner_cli),
                              column("title", &T::title),
                              column("summary", &T::summary),
                              column("result", &T::result),
                              column("status", &T::status),
                              column("updated_at", &T::updated_at)};
  }
};

// Unlike the other kernel_ tables it has no task_id; scope and scope_ref take that place, so a
// clean-up by task that filters on task_id cannot cover it.
template <>
struct Row<KernelMemoryEntry> {
  using T = KernelMemoryEntry;
  static constexpr std::string_view table = "kernel_memory_entries";
  static constexpr auto columns() {
    // One fact is named directly in source_fact_id, while evidence ids sit together in a JSON
    // column, so only the fact can be matched by simple equality. last_used_at and use_count are
    // separate columns, and a writer that records a use has to set both.
    return records::FieldList{key("id", &T::id),
                              column("scope", &T::scope),
                              column("scope_ref", &T::scope_ref),
                              column("kind", &T::kind),
                              column("priority", &T::priority),
                              column("pin_state", &T::pin_state),
                              column("content", &T::content),
                              column("source_fact_id", &T::source_fact_id),
                              column("source_evidence_ids_json", &T::source_evidence_ids),
                              column("last_used_at", &T::last_used_at),
                              column("use_count", &T::use_count),
                              column("tags_json", &T::tags),
                              column("decay_eligible", &T::decay_eligible),
                              column("updated_at", &T::updated_at)};
  }
};

// A memory chunk of the full-text table; `rank` is FTS5's, only ever selected.
template <>
struct Row<SemanticRecallHit> {
  using T = SemanticRecallHit;
  // An FTS5 virtual table, which takes no primary key or column constraints; that is why the list
  // below has no key and why duplicates are not turned away by the table.
  static constexpr std::string_view table = "semantic_memory_fts";
  static constexpr auto columns() {
    // No column is marked as a key, so a row cannot be addressed by one; a chunk is found by a
    // match or by its plain columns. `rank` is marked computed because FTS5 works it out for each
    // match and it is not a stored value to insert. With FTS5's default ranking a better match has
    // the lower number, so ascending order puts the best hits first.
    return records::FieldList{column("terminal_tab_id", &T::terminal_tab_id),
                              column("cli_id", &T::cli_id),
                              column("message_id", &T::message_id),
                              column("chunk_type", &T::chunk_type),
                              column("created_at", &T::created_at),
                              column("content", &T::content),
                              column("rank", &T::rank).computed()};
  }
};

}  // namespace quarrow::storage
