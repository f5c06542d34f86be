/*
 * Folds the older turns of a terminal tab's conversation into a stored summary and moves a
 * boundary forward, so that later reads of the hot turns start at that boundary. The forced and
 * the budget-driven compaction share one transaction helper, which leads to compact_tab_context:
 * it reads the turns since the last boundary, summarises all but the newest four, then writes the
 * snapshot, the boundary and the task packet. The manual checkpoint takes another path and builds
 * its snapshot input from stored facts and evidence instead of chat turns.
 */
#include "platform/ids.hpp"
#include "platform/time_text.hpp"
#include "storage/internal/connection.hpp"
#include "storage/internal/conversation_reads.hpp"
#include "storage/internal/kernel_ops.hpp"
#include "storage/internal/tables.hpp"

namespace quarrow::storage {

namespace {

constexpr std::size_t kKeptHotTurns = 4;
// One more than kKeptHotTurns, so there is at least one turn to fold: of 5 turns, 1 is folded and
// 4 stay. compact_tab_context relies on this when it takes the last folded turn.
constexpr std::size_t kMinimumHotTurns = 5;
// The turn and size thresholds bind unforced runs only, and passing either one is enough: 9 turns
// of any size, or 12001 bytes spread over 5 to 8 turns.
constexpr std::size_t kTurnThreshold = 8;
constexpr std::size_t kSizeThreshold = 12000;
constexpr std::size_t kReadLimit = 10000;
constexpr std::size_t kSummaryTurnLines = 16;

// A missing tab means the active one, looked up in the same transaction as the compaction so that
// the choice and the writes belong together. With no state row or a null tab id the result is
// empty and nothing is compacted.
std::optional<CompactionOutcome> in_compaction_transaction(const TerminalStorage& storage,
                                                           const std::optional<std::string>& tab,
                                                           const char* trigger, bool force) {
  auto db = connect(storage);
  return write_transaction(db.get(), [&]() -> std::optional<CompactionOutcome> {
    std::optional<std::string> target = tab;
    if (!target) {
      Statement active(db.get(), "SELECT active_terminal_tab_id FROM terminal_state_meta WHERE id = 1");
      if (active.step()) target = active.optional_text(0);
      if (!target) return std::nullopt;
    }
    return compact_tab_context(db.get(), *target, trigger, force);
  });
}

}  // namespace

// The boundary names the first turn that is still hot, so that turn stays and only those before it
// go. If no turn carries the boundary's message id, the list is left whole. The limit then drops
// the oldest turns, keeping the newest.
std::vector<MessageTurn> load_hot_turns_after_boundary(sqlite3* db, const TaskPacket& packet,
                                                       std::size_t limit) {
  auto session = load_conversation_session_by_tab(db, packet.terminal_tab_id);
  if (!session) return {};
  auto turns = build_chat_context_turns(session->messages, packet.current_owner_cli);
  if (auto boundary = load_latest_compact_boundary(db, packet.id)) {
    for (std::size_t i = 0; i < turns.size(); ++i) {
      if (turns[i].user_message_id == boundary->boundary_message_id) {
        // With turns A, B, C, D and the boundary at C, i is 2 and C, D remain. The erase shifts
        // the list under the index, so the loop has to end here.
        turns.erase(turns.begin(), turns.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  if (turns.size() > limit) turns.erase(turns.begin(), turns.end() - static_cast<std::ptrdiff_t>(limit));
  return turns;
}

Expected<std::vector<ChatContextTurn>> load_hot_turns_for_tab(const TerminalStorage& storage,
                                                              const std::string& terminal_tab_id,
                                                              std::size_t limit) {
  return guarded([&] {
    auto db = connect(storage);
    std::vector<ChatContextTurn> out;
    auto packet = find_task_packet_for_tab(db.get(), terminal_tab_id);
    if (!packet) return out;
    for (const auto& t : load_hot_turns_after_boundary(db.get(), *packet, limit))
      out.push_back(to_context_turn(t));
    return out;
  });
}

// Carries the previous summary over whole, because the folded turns reach back only to the last
// boundary; without it, earlier context would be absent from the new snapshot. Absent or blank
// optional parts leave no line.
std::string build_compaction_summary(const TaskPacket& packet, const std::optional<ContextSnapshot>& previous,
                                     const std::vector<MessageTurn>& compacted) {
  std::vector<std::string> lines{"Task goal: " + packet.goal};
  if (previous) {
    lines.push_back("Previously compacted context:");
    lines.push_back(previous->summary);
  }
  lines.push_back("Newly compacted turns:");
  // Only the newest 16 folded turns get a line: with 20 of them start is 4, and the first four are
  // left out. The subtraction is unsigned, so the size test has to guard it.
  std::size_t start = compacted.size() > kSummaryTurnLines ? compacted.size() - kSummaryTurnLines : 0;
  for (std::size_t i = start; i < compacted.size(); ++i) {
    const auto& t = compacted[i];
    lines.push_back("- [" + t.cli_id + " at " + t.timestamp +
                    "] User: " + single_line_excerpt(t.user_prompt, 400) +
                    " | Summary: " + single_line_excerpt(t.assistant_reply, 500));
  }
  if (packet.latest_conclusion && !is_blank(*packet.latest_conclusion)) {
    lines.push_back("Latest conclusion before compact: " + *packet.latest_conclusion);
  }
  if (!packet.relevant_files.empty()) {
    std::string files;
    for (std::size_t i = 0; i < packet.relevant_files.size(); ++i)
      files += (i ? ", " : "") + packet.relevant_files[i];
    lines.push_back("Relevant files: " + files);
  }
  if (packet.next_step && !is_blank(*packet.next_step)) lines.push_back("Next step: " + *packet.next_step);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// Opens no transaction itself, so the caller must hold one for the three writes to stand or fall
// together. An empty result means that nothing was written: no packet, no session, or too little
// to fold. The force flag skips the thresholds but not the five-turn minimum.
std::optional<CompactionOutcome> compact_tab_context(sqlite3* db, const std::string& terminal_tab_id,
                                                     const std::string& trigger_reason, bool force) {
  auto packet = find_task_packet_for_tab(db, terminal_tab_id);
  if (!packet) return std::nullopt;
  if (!load_conversation_session_by_tab(db, terminal_tab_id)) return std::nullopt;
  auto previous = load_latest_context_snapshot(db, packet->id);
  auto hot = load_hot_turns_after_boundary(db, *packet, kReadLimit);
  std::size_t n = hot.size();
  if (n < kMinimumHotTurns) return std::nullopt;
  if (!force) {
    std::size_t bytes = 0;
    // This adds up bytes of prompt and reply, not characters, so multi-byte text reaches the
    // threshold sooner.
    for (const auto& t : hot) bytes += t.user_prompt.size() + t.assistant_reply.size();
    if (n <= kTurnThreshold && bytes <= kSizeThreshold) return std::nullopt;
  }
  std::string now = now_rfc3339_local_nanos();
  std::vector<MessageTurn> compacted(hot.begin(), hot.end() - static_cast<std::ptrdiff_t>(kKeptHotTurns));
  // Refers into compacted, which must therefore stay unchanged until the snapshot is filled.
  const MessageTurn& last = compacted.back();

  ContextSnapshot s;
  s.id = make_id("snapshot");
  s.task_id = packet->id;
  s.trigger_reason = trigger_reason;
  s.summary = build_compaction_summary(*packet, previous, compacted);
  // Unlike the summary, these two lists take in each folded turn, without the cap of 16.
  for (const auto& t : compacted) {
    s.facts_confirmed.push_back(single_line_excerpt(t.assistant_reply, 500));
    s.work_completed.push_back("[" + t.cli_id + "] " + single_line_excerpt(t.assistant_reply, 400));
  }
  s.files_touched = packet->relevant_files;
  s.commands_run = packet->relevant_commands;
  s.open_questions = packet->open_questions;
  s.next_step = "Continue from the latest hot turns after the compact boundary.";
  s.source_user_prompt = last.user_prompt;
  s.source_assistant_summary = single_line_excerpt(last.assistant_reply, 500);
  s.created_at = now;
  {
    Statement insert(db, insert_sql<ContextSnapshot>());
    bind_row(insert, s);
    insert.run();
  }
  // The boundary names the first kept turn, not the last folded one: with 9 turns it is hot[5], so
  // turns 0 to 4 are folded and the next read starts at turn 5.
  CompactBoundary b{
      make_id("boundary"), packet->id, terminal_tab_id, hot[n - kKeptHotTurns].user_message_id, s.id,
      trigger_reason,      now};
  {
    Statement insert(db, insert_sql<CompactBoundary>());
    bind_row(insert, b);
    insert.run();
  }
  {
    // The packet's next step is replaced only now, after the summary has quoted the old one.
    Statement update(
        db, "UPDATE task_packets SET latest_snapshot_id = ?1, next_step = ?2, updated_at = ?3 WHERE id = ?4");
    update.bind(1, s.id).bind(2, "Continue from the newest hot turns after compaction.").bind(3, now);
    update.bind(4, packet->id);
    update.run();
  }
  return CompactionOutcome{packet->id, std::move(s), std::move(b), n - kKeptHotTurns, kKeptHotTurns};
}

Expected<std::optional<CompactionOutcome>> compact_active_tab_context(const TerminalStorage& storage) {
  return guarded([&] { return in_compaction_transaction(storage, std::nullopt, "manual-compact", true); });
}

Expected<std::optional<CompactionOutcome>> compact_tab_context_for_budget(
    const TerminalStorage& storage, const std::string& terminal_tab_id) {
  return guarded([&] { return in_compaction_transaction(storage, terminal_tab_id, "auto-budget", false); });
}

Expected<std::optional<TaskKernelView>> create_manual_kernel_checkpoint(const TerminalStorage& storage,
                                                                        const std::string& terminal_tab_id) {
  return guarded([&]() -> std::optional<TaskKernelView> {
    auto db = connect(storage);
    return write_transaction(db.get(), [&]() -> std::optional<TaskKernelView> {
      auto packet = find_task_packet_for_tab(db.get(), terminal_tab_id);
      if (!packet) return std::nullopt;
      auto facts = load_kernel_facts(db.get(), packet->id, 8);
      auto evidence = load_kernel_evidence(db.get(), packet->id, 8);
      std::vector<ChatContextTurn> turns;
      // The evidence supplies only the reply side of a turn, so the packet's goal fills the
      // prompt. Up to eight evidence rows yield at most four turns.
      for (const auto& e : evidence) {
        if (e.evidence_type != "assistantMessage") continue;
        if (turns.size() == 4) break;
        turns.push_back(ChatContextTurn{packet->current_owner_cli, packet->goal, e.summary, e.timestamp});
      }
      // The first loaded fact wins; without facts the packet's latest conclusion is used, and an
      // empty string if there is none.
      std::string summary = !facts.empty() ? facts.front().statement : packet->latest_conclusion.value_or("");
      TaskSnapshotInput input{terminal_tab_id,
                              packet->workspace_id,
                              packet->project_root,
                              packet->project_name,
                              packet->current_owner_cli,
                              packet->goal,
                              summary,
                              packet->relevant_files,
                              std::move(turns),
                              0};
      auto context = record_task_snapshot_in(db.get(), input);
      return task_kernel_view_in(db.get(), context.task_packet.terminal_tab_id);
    });
  });
}

}  // namespace quarrow::storage
