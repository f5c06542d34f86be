/*
 * Holds plain value structs for a task and what is known about it, and below them one Record
 * specialization per struct that pairs its members with camelCase keys. TaskPacket is the centre:
 * the other stored records point to it by task_id, apart from KernelMemoryEntry, which is tied to
 * a scope instead. TaskContext and TaskKernelView own copies of such records and bundle them for
 * one task. Links between records are id strings, so nothing in these types checks that the target
 * exists. A change to a struct has to be matched in its field list, since the two are kept in step
 * by hand.
 */
#pragma once
// The task kernel's records (written to the page, never read back) and the
// text, key and id helpers shared by the store and the kernel.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_kit.hpp"

namespace quarrow::storage {

// The long-lived state of one task. record_task_snapshot_in finds it by terminal tab, or creates
// it, and then brings it up to date with each snapshot it records.
struct TaskPacket {
  std::string id;
  std::string terminal_tab_id;
  std::string workspace_id;
  std::string project_root;
  std::string project_name;
  // When derived from the goal, this is a one-line excerpt of at most 72 characters, plus "…" if
  // the goal was longer.
  std::string title;
  // On creation this is the trimmed user prompt, or "Continue work in " and the project name when
  // the prompt is blank. Later prompts do not replace a goal that has text.
  std::string goal;
  std::string status;
  // Follows the CLI of the latest recorded snapshot, so it can change during the life of the task.
  std::string current_owner_cli;
  // Unset on a new task; recording a snapshot fills it with that turn's assistant summary.
  std::optional<std::string> latest_conclusion;
  std::vector<std::string> open_questions;
  std::vector<std::string> risks;
  std::optional<std::string> next_step;
  // Grows from snapshot to snapshot: new files are merged in behind the known ones, without blanks
  // or repeats.
  std::vector<std::string> relevant_files;
  std::vector<std::string> relevant_commands;
  std::vector<std::string> linked_session_ids;
  // Unset between the creation of the task and its first snapshot; after that it names the newest
  // one recorded.
  std::optional<std::string> latest_snapshot_id;
  std::string updated_at;
  std::string created_at;
};

// A picture of a task at the end of one turn. record_task_snapshot_in inserts a new one with a
// fresh id each time and does not rewrite earlier ones.
struct ContextSnapshot {
  std::string id;
  std::string task_id;
  // "turn_complete" for exit code 0, "turn_failure" for another code or none at all.
  std::string trigger_reason;
  // Several lines of text joined by line feeds, from the task goal down to the latest user
  // request.
  std::string summary;
  // Holds the whole assistant summary as a single item, or nothing when that summary is blank. The
  // text is not split into separate facts.
  std::vector<std::string> facts_confirmed;
  // Receives the same summary after a successful turn; after a failed one it goes to `failures`
  // instead, so one of the two stays empty.
  std::vector<std::string> work_completed;
  // The task's merged file list as of this snapshot, so it also names files from earlier turns.
  std::vector<std::string> files_touched;
  std::vector<std::string> commands_run;
  std::vector<std::string> failures;
  std::vector<std::string> open_questions;
  std::optional<std::string> next_step;
  // The prompt as it came in, untrimmed, unlike the copy inside `summary`.
  std::optional<std::string> source_user_prompt;
  std::optional<std::string> source_assistant_summary;
  std::string created_at;
};

// Ties a message in a terminal tab to a snapshot through their ids. It carries no text of its own,
// so a reader has to look up both.
struct CompactBoundary {
  std::string id;
  std::string task_id;
  std::string terminal_tab_id;
  std::string boundary_message_id;
  std::string snapshot_id;
  std::string trigger_reason;
  std::string created_at;
};

// What recording a snapshot hands back: the packet after its update, the snapshot just written,
// and the latest boundary found for the task. Both optionals allow for a task that has neither
// yet.
struct TaskContext {
  TaskPacket task_packet;
  std::optional<ContextSnapshot> latest_snapshot;
  std::optional<CompactBoundary> latest_boundary;
};

// Links a task and tab to a session of one CLI. The native ids are optional, so a reader must
// allow for a session that has none.
struct KernelSessionRef {
  std::string id;
  std::string task_id;
  std::string terminal_tab_id;
  std::string cli_id;
  std::optional<std::string> transport_kind;
  std::optional<std::string> native_session_id;
  std::optional<std::string> native_turn_id;
  std::optional<std::string> model;
  std::optional<std::string> permission_mode;
  // The default matters: a plain bool has no value of its own, while the strings and optionals
  // here start out empty.
  bool resume_capable = false;
  std::string state;
  std::string last_sync_at;
};

// A statement about a task, with ids leading to its evidence and to the facts it replaces. Kind,
// polarity, status and confidence are free strings, so the type itself does not reject an unknown
// value.
struct KernelFact {
  std::string id;
  std::string task_id;
  std::string kind;
  std::string subject;
  std::string polarity;
  std::string origin;
  std::string statement;
  std::string status;
  std::vector<std::string> source_evidence_ids;
  // Replacement is recorded on the newer fact by id; the older fact has no member pointing
  // forward, so finding its successor means searching this list in the others.
  std::vector<std::string> supersedes_fact_ids;
  std::string owner_cli;
  std::string confidence;
  std::string updated_at;
};

// One piece of support for facts or memory entries, which refer to it through source_evidence_ids.
// It names the message, tab and CLI it came from.
struct KernelEvidence {
  std::string id;
  std::string task_id;
  std::string message_id;
  std::string terminal_tab_id;
  std::string cli_id;
  std::string evidence_type;
  std::string summary;
  // Refers to a payload held elsewhere; the record itself carries only the summary.
  std::optional<std::string> payload_ref;
  std::string timestamp;
};

// A plan for a task. It holds no list of steps; work items belong to the task, and may carry a
// step_id.
struct KernelPlan {
  std::string id;
  std::string task_id;
  std::string title;
  std::string goal;
  std::optional<std::string> summary;
  std::string status;
  std::string updated_at;
};

struct KernelWorkItem {
  std::string id;
  std::string task_id;
  // Optional, so an item can exist without being tied to a step.
  std::optional<std::string> step_id;
  std::string owner_cli;
  std::string title;
  std::optional<std::string> summary;
  std::optional<std::string> result;
  std::string status;
  std::string updated_at;
};

// A remembered statement that can outlive a single task: it has no task_id and is placed by scope
// and scope_ref. source_fact_id is optional, so an entry need not stem from a fact.
struct KernelMemoryEntry {
  std::string id;
  std::string scope;
  std::string scope_ref;
  std::string kind;
  std::string priority;
  std::string pin_state;
  std::string content;
  std::optional<std::string> source_fact_id;
  std::vector<std::string> source_evidence_ids;
  std::optional<std::string> last_used_at;
  // Starts at zero, which goes with an unset last_used_at for an entry not used yet.
  std::uint64_t use_count = 0;
  std::vector<std::string> tags;
  // True unless set otherwise, so an entry that must not decay has to say so explicitly.
  bool decay_eligible = true;
  std::string updated_at;
};

// The full picture of one task in a single value. Everything is held by value, so the view stays
// valid after its sources are gone but does not follow later changes to them.
struct TaskKernelView {
  TaskPacket task_packet;
  // The same type that TaskContext carries as latest_snapshot; only the member name and its key
  // differ.
  std::optional<ContextSnapshot> latest_checkpoint;
  std::optional<KernelPlan> active_plan;
  std::vector<KernelWorkItem> work_items;
  // A separate copy, not a reference into work_items. Code that changes an item must update both
  // places to keep the view consistent.
  std::optional<KernelWorkItem> current_work_item;
  std::vector<KernelMemoryEntry> memory_entries;
  std::vector<KernelSessionRef> session_refs;
  std::vector<KernelFact> facts;
  std::vector<KernelEvidence> evidence;
};

// ---- helpers ----

// Line feeds become spaces, outer white space goes, then at most `limit`
// characters, with "…" when more followed.
std::string single_line_excerpt(std::string_view text, std::size_t limit);
// `first` unchanged, then each non-blank item of `second` not yet present.
std::vector<std::string> merge_unique_nonblank_strings(std::vector<std::string> first,
                                                       const std::vector<std::string>& second);
// Lower-case ASCII letters and digits in at most 18 "_"-joined pieces.
std::string normalize_kernel_key(std::string_view text);
// Rewording the text gives a new id, while a change of letter case or outer white space in kind,
// subject or text does not. task_id goes in unchanged.
std::string kernel_fact_id(std::string_view task_id, std::string_view kind, std::string_view subject,
                           std::string_view text);
// scope_ref goes in unchanged; scope, kind and statement are normalized. The hash is added only
// when the statement has non-ASCII bytes or leaves an empty key.
std::string memory_entry_id(std::string_view scope, std::string_view scope_ref, std::string_view kind,
                            std::string_view statement);
// 64-bit FNV-1a over the pieces, each trimmed, ASCII-lower-cased and followed by 0x1F.
std::string kernel_key_hash(std::initializer_list<std::string_view> pieces);
// True for empty text as well as for text made up of white space alone, Unicode white space
// included.
bool is_blank(std::string_view text);

}  // namespace quarrow::storage

namespace quarrow::records {

// Specializes records::Record for the packet, pairing each key with a member pointer. A new member
// of the struct compiles without an entry here but is then missing from the field list. The keys
// are plain strings, so renaming a member leaves its key as it was.
template <>
struct Record<storage::TaskPacket> {
  using T = storage::TaskPacket;
  static constexpr std::string_view name = "TaskPacket";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id),
                     field("terminalTabId", &T::terminal_tab_id),
                     field("workspaceId", &T::workspace_id),
                     field("projectRoot", &T::project_root),
                     field("projectName", &T::project_name),
                     field("title", &T::title),
                     field("goal", &T::goal),
                     field("status", &T::status),
                     field("currentOwnerCli", &T::current_owner_cli),
                     field("latestConclusion", &T::latest_conclusion),
                     field("openQuestions", &T::open_questions),
                     field("risks", &T::risks),
                     field("nextStep", &T::next_step),
                     field("relevantFiles", &T::relevant_files),
                     field("relevantCommands", &T::relevant_commands),
                     field("linkedSessionIds", &T::linked_session_ids),
                     field("latestSnapshotId", &T::latest_snapshot_id),
                     field("updatedAt", &T::updated_at),
                     field("createdAt", &T::created_at)};
  }
};

// The optional members are listed like the others, with no separate presence flag; an unset value
// is left to whatever handles the optional type.
template <>
struct Record<storage::ContextSnapshot> {
  using T = storage::ContextSnapshot;
  static constexpr std::string_view name = "ContextSnapshot";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id),
                     field("taskId", &T::task_id),
                     field("triggerReason", &T::trigger_reason),
                     field("summary", &T::summary),
                     field("factsConfirmed", &T::facts_confirmed),
                     field("workCompleted", &T::work_completed),
                     field("filesTouched", &T::files_touched),
                     field("commandsRun", &T::commands_run),
                     field("failures", &T::failures),
                     field("openQuestions", &T::open_questions),
                     field("nextStep", &T::next_step),
                     field("sourceUserPrompt", &T::source_user_prompt),
                     field("sourceAssistantSummary", &T::source_assistant_summary),
                     field("createdAt", &T::created_at)};
  }
};

template <>
struct Record<storage::CompactBoundary> {
  using T = storage::CompactBoundary;
  static constexpr std::string_view name = "CompactBoundary";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id),
                     field("taskId", &T::task_id),
                     field("terminalTabId", &T::terminal_tab_id),
                     field("boundaryMessageId", &T::boundary_message_id),
                     field("snapshotId", &T::snapshot_id),
                     field("triggerReason", &T::trigger_reason),
                     field("createdAt", &T::created_at)};
  }
};

// The members are records themselves. Their own specializations stand above, so they are known
// before this one can be used.
template <>
struct Record<storage::TaskContext> {
  using T = storage::TaskContext;
  static constexpr std::string_view name = "TaskContext";
  static constexpr auto fields() {
    return FieldList{field("taskPacket", &T::task_packet), field("latestSnapshot", &T::latest_snapshot),
                     field("latestBoundary", &T::latest_boundary)};
  }
};

template <>
struct Record<storage::KernelSessionRef> {
  using T = storage::KernelSessionRef;
  static constexpr std::string_view name = "KernelSessionRef";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id),
                     field("taskId", &T::task_id),
                     field("terminalTabId", &T::terminal_tab_id),
                     field("cliId", &T::cli_id),
                     field("transportKind", &T::transport_kind),
                     field("nativeSessionId", &T::native_session_id),
                     field("nativeTurnId", &T::native_turn_id),
                     field("model", &T::model),
                     field("permissionMode", &T::permission_mode),
                     field("resumeCapable", &T::resume_capable),
                     field("state", &T::state),
                     field("lastSyncAt", &T::last_sync_at)};
  }
};

// Both id lists are exposed as lists of strings, not as nested records, so a reader resolves them
// against the facts and evidence it holds.
template <>
struct Record<storage::KernelFact> {
  using T = storage::KernelFact;
  static constexpr std::string_view name = "KernelFact";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id),
                     field("taskId", &T::task_id),
                     field("kind", &T::kind),
                     field("subject", &T::subject),
                     field("polarity", &T::polarity),
                     field("origin", &T::origin),
                     field("statement", &T::statement),
                     field("status", &T::status),
                     field("sourceEvidenceIds", &T::source_evidence_ids),
                     field("supersedesFactIds", &T::supersedes_fact_ids),
                     field("ownerCli", &T::owner_cli),
                     field("confidence", &T::confidence),
                     field("updatedAt", &T::updated_at)};
  }
};

template <>
struct Record<storage::KernelEvidence> {
  using T = storage::KernelEvidence;
  static constexpr std::string_view name = "KernelEvidence";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id),
                     field("taskId", &T::task_id),
                     field("messageId", &T::message_id),
                     field("terminalTabId", &T::terminal_tab_id),
                     field("cliId", &T::cli_id),
                     field("evidenceType", &T::evidence_type),
                     field("summary", &T::summary),
                     field("payloadRef", &T::payload_ref),
                     field("timestamp", &T::timestamp)};
  }
};

template <>
struct Record<storage::KernelPlan> {
  using T = storage::KernelPlan;
  static constexpr std::string_view name = "KernelPlan";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id),
                     field("taskId", &T::task_id),
                     field("title", &T::title),
                     field("goal", &T::goal),
                     field("summary", &T::summary),
                     field("status", &T::status),
                     field("updatedAt", &T::updated_at)};
  }
};

template <>
struct Record<storage::KernelWorkItem> {
  using T = storage::KernelWorkItem;
  static constexpr std::string_view name = "KernelWorkItem";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id),
                     field("taskId", &T::task_id),
                     field("stepId", &T::step_id),
                     field("ownerCli", &T::owner_cli),
                     field("title", &T::title),
                     field("summary", &T::summary),
                     field("result", &T::result),
                     field("status", &T::status),
                     field("updatedAt", &T::updated_at)};
  }
};

// use_count and decay_eligible are the two members here that are neither text nor a list.
template <>
struct Record<storage::KernelMemoryEntry> {
  using T = storage::KernelMemoryEntry;
  static constexpr std::string_view name = "KernelMemoryEntry";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id),
                     field("scope", &T::scope),
                     field("scopeRef", &T::scope_ref),
                     field("kind", &T::kind),
                     field("priority", &T::priority),
                     field("pinState", &T::pin_state),
                     field("content", &T::content),
                     field("sourceFactId", &T::source_fact_id),
                     field("sourceEvidenceIds", &T::source_evidence_ids),
                     field("lastUsedAt", &T::last_used_at),
                     field("useCount", &T::use_count),
                     field("tags", &T::tags),
                     field("decayEligible", &T::decay_eligible),
                     field("updatedAt", &T::updated_at)};
  }
};

// Comes last because it builds on the specializations above for the packet, snapshot, plan, work
// item, memory entry, session, fact and evidence.
template <>
struct Record<storage::TaskKernelView> {
  using T = storage::TaskKernelView;
  static constexpr std::string_view name = "TaskKernelView";
  static constexpr auto fields() {
    return FieldList{field("taskPacket", &T::task_packet),
                     field("latestCheckpoint", &T::latest_checkpoint),
                     field("activePlan", &T::active_plan),
                     field("workItems", &T::work_items),
                     field("currentWorkItem", &T::current_work_item),
                     field("memoryEntries", &T::memory_entries),
                     field("sessionRefs", &T::session_refs),
                     field("facts", &T::facts),
                     field("evidence", &T::evidence)};
  }
};

}  // namespace quarrow::records
