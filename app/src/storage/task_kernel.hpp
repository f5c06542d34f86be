/*
 * Declares the steps that turn chat messages into task state and later condense it. Functions that
 * take a TerminalStorage answer with Expected or Status and can fail on the store; the others take
 * everything they need as arguments and return plain values. Data moves through the types:
 * messages become MessageTurns, evidence drawn from a message's blocks feeds the facts, and a
 * compaction hands back its snapshot and boundary together.
 */
#pragma once
// The task kernel: snapshots of finished turns, the ingestion of finished
// assistant messages, the task view and its commands, and checkpoints and
// compaction. Each operation runs on one connection of the store, in one
// transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "storage/kernel_records.hpp"
#include "storage/store_connection.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::storage {

// Holds its own copies of the texts and lists, so it does not depend on the caller's objects
// staying alive.
struct TaskSnapshotInput {
  std::string terminal_tab_id;
  std::string workspace_id;
  std::string project_root;
  std::string project_name;
  std::string cli_id;
  std::string user_prompt;
  std::string assistant_summary;
  std::vector<std::string> relevant_files;
  std::vector<ChatContextTurn> recent_turns;
  // Empty means that no exit code was given, which is different from 0.
  std::optional<std::int32_t> exit_code;
};

// One prompt with its reply. build_chat_context_turns produces these, build_compaction_summary
// takes them as they are, and to_context_turn converts one to the ChatContextTurn that snapshots
// and hot turns use.
struct MessageTurn {
  std::string user_message_id;
  std::string cli_id;
  std::string user_prompt;
  std::string assistant_reply;
  std::string timestamp;
};

// Snapshot and boundary are plain members, so an outcome carries both; a compaction without a
// result is an empty optional around this struct, not a struct with blank parts.
struct CompactionOutcome {
  std::string task_id;
  ContextSnapshot snapshot;
  CompactBoundary boundary;
  std::uint64_t compacted_turn_count = 0;
  std::uint64_t hot_turn_count = 0;
};

// ---- snapshots and turns ----
Expected<TaskContext> record_task_snapshot(const TerminalStorage& storage, const TaskSnapshotInput& input);
std::string derive_task_title(const std::string& goal, const std::string& fallback);
// Takes no storage handle, so the messages have to be loaded beforehand.
std::vector<MessageTurn> build_chat_context_turns(const std::vector<PersistedChatMessage>& messages,
                                                  const std::string& default_cli_id);
ChatContextTurn to_context_turn(const MessageTurn& turn);

// ---- extraction (pure) ----
std::vector<std::string> collect_changed_file_paths(const std::optional<BlockList>& blocks);
// Comes before extract_kernel_facts, which takes a list of this result type. The time is passed
// in, so the caller decides which stamp the evidence gets. Neighbouring parameters are all
// strings, and the compiler will not notice two that are swapped.
std::vector<KernelEvidence> extract_message_evidence(
    const std::string& task_id, const std::string& message_id, const std::string& terminal_tab_id,
    const std::string& cli_id, const std::string& reply_excerpt, const std::optional<BlockList>& blocks,
    const std::string& message_time);
// The exit code is optional here as in TaskSnapshotInput, so a caller without one passes an empty
// value and not 0.
std::vector<KernelFact> extract_kernel_facts(const std::string& task_id, const std::string& cli_id,
                                             const std::string& reply_excerpt,
                                             std::optional<std::int32_t> exit_code,
                                             const std::vector<KernelEvidence>& evidence,
                                             const std::string& time);
// Gives at most one plan for a message, while extract_planned_work_items, fed from the same
// blocks, returns a list that may be empty.
std::optional<KernelPlan> extract_active_plan(const std::string& task_id,
                                              const std::optional<BlockList>& blocks,
                                              const std::string& time);
std::vector<KernelWorkItem> extract_planned_work_items(const std::string& task_id, const std::string& cli_id,
                                                       const std::optional<BlockList>& blocks,
                                                       const std::string& time);
std::string derive_fact_subject(const std::string& kind, const KernelEvidence& evidence);
std::string derive_fact_polarity(const std::string& kind, const std::string& text, const std::string& status);

std::string memory_priority_for_kind(const std::string& kind);
std::vector<std::string> memory_tags_for_kind(const std::string& kind);
// Takes the whole fact where memory_tags_for_kind sees just the kind, so tags that depend on other
// fields belong here.
std::vector<std::string> memory_tags_for_fact(const KernelFact& fact);

// ---- finishing a message ----
// Stores the finished message and, for an assistant reply, records the turn
// in the task kernel and the recall memory: one transaction, so a message is
// finalised and ingested or not at all.
Status finalize_chat_message(const TerminalStorage& storage, const MessageFinalizeRequest& request);

// ---- the task view ----
Expected<std::optional<TaskKernelView>> get_task_kernel(const TerminalStorage& storage,
                                                        const std::string& terminal_tab_id);
// Three answers are possible: an error, success with an empty optional, and success with a value.
// Test the Expected first and the optional inside it second; a true Expected does not yet mean
// there is a context.
Expected<std::optional<TaskContext>> load_task_context_for_tab(const TerminalStorage& storage,
                                                               const std::string& terminal_tab_id);
// Addressed by fact id, not by tab. Both id and status are strings, so their order matters and a
// mix-up still compiles.
Expected<std::optional<TaskKernelView>> mark_kernel_fact_status(const TerminalStorage& storage,
                                                                const std::string& fact_id,
                                                                const std::string& status);
Expected<std::optional<TaskKernelView>> pin_kernel_memory(const TerminalStorage& storage,
                                                          const std::string& fact_id);
// Returns a copy, so the result stays valid after the list is changed or destroyed; empty when no
// item is selected.
std::optional<KernelWorkItem> select_current_work_item(const std::vector<KernelWorkItem>& items);

// ---- checkpoints and compaction ----
Expected<std::vector<ChatContextTurn>> load_hot_turns_for_tab(const TerminalStorage& storage,
                                                              const std::string& terminal_tab_id,
                                                              std::size_t limit);
// Takes no tab id, unlike compact_tab_context_for_budget, where the caller names the tab. Both
// share one result shape, so callers can treat them alike.
Expected<std::optional<CompactionOutcome>> compact_active_tab_context(const TerminalStorage& storage);
Expected<std::optional<CompactionOutcome>> compact_tab_context_for_budget(const TerminalStorage& storage,
                                                                          const std::string& terminal_tab_id);
// The previous snapshot is optional, so a task without an earlier one can be summarised too.
std::string build_compaction_summary(const TaskPacket& packet, const std::optional<ContextSnapshot>& previous,
                                     const std::vector<MessageTurn>& compacted);
Expected<std::optional<TaskKernelView>> create_manual_kernel_checkpoint(const TerminalStorage& storage,
                                                                        const std::string& terminal_tab_id);

}  // namespace quarrow::storage
