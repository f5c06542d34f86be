/*
 * Records the end of a turn as a new snapshot and carries the result over into the task's packet.
 * record_task_snapshot opens the connection and a write transaction, and record_task_snapshot_in
 * does the work: find or create the packet, bind the tab to it, insert the snapshot, then update
 * the packet to point to it. The packet in memory is changed alongside its row, so the returned
 * context matches what was written. A separate helper pairs chat messages into prompt and reply
 * turns.
 */
#include "platform/ids.hpp"
#include "platform/time_text.hpp"
#include "records/record_helpers.hpp"
#include "storage/internal/connection.hpp"
#include "storage/internal/kernel_ops.hpp"
#include "storage/internal/tables.hpp"

namespace quarrow::storage {

namespace {

constexpr const char* kSuccessNextStep =
    "Continue the active task or switch to another CLI for a focused follow-up.";
constexpr const char* kFailureNextStep =
    "Investigate the latest failure, update the task summary, and retry with the best-suited CLI.";

// The separator goes only between items, so an empty list gives an empty string and a single item
// stands alone.
std::string join(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

// Inserts a packet for a tab that has none. With a blank prompt and project "demo", both goal and
// title become "Continue work in demo". The snapshot and conclusion stay unset for the caller to
// fill.
TaskPacket create_packet(sqlite3* db, const TaskSnapshotInput& input) {
  std::string now = now_rfc3339_local_nanos();
  std::string prompt = records::trim_unicode_whitespace(input.user_prompt);
  TaskPacket p;
  p.id = make_id("context");
  p.terminal_tab_id = input.terminal_tab_id;
  p.workspace_id = input.workspace_id;
  p.project_root = input.project_root;
  p.project_name = input.project_name;
  p.goal = prompt.empty() ? "Continue work in " + input.project_name : prompt;
  p.title = derive_task_title(p.goal, input.project_name);
  p.status = "active";
  p.current_owner_cli = input.cli_id;
  p.next_step = "Continue the active context.";
  p.updated_at = now;
  p.created_at = now;
  Statement insert(db, insert_sql<TaskPacket>());
  bind_row(insert, p);
  insert.run();
  return p;
}

// Fills a blank stored goal or title; a task keeps what it was created with.
void settle_goal_and_title(sqlite3* db, TaskPacket& p, const TaskSnapshotInput& input) {
  std::string stored_goal = records::trim_unicode_whitespace(p.goal);
  std::string stored_title = records::trim_unicode_whitespace(p.title);
  // With no prompt to draw on and both texts present there is nothing to settle, so the row is
  // left alone.
  if (is_blank(input.user_prompt) && !stored_goal.empty() && !stored_title.empty()) return;
  std::string prompt = records::trim_unicode_whitespace(input.user_prompt);
  std::string goal = !stored_goal.empty() ? stored_goal
                     : !prompt.empty()    ? prompt
                                          : "Continue work in " + input.project_name;
  std::string title = !stored_title.empty() ? stored_title : derive_task_title(goal, input.project_name);
  // Compares with the untrimmed stored values, so outer white space alone is enough to cause a
  // rewrite.
  if (goal == p.goal && title == p.title) return;
  std::string now = now_rfc3339_local_nanos();
  Statement update(db, "UPDATE task_packets SET title = ?1, goal = ?2, updated_at = ?3 WHERE id = ?4");
  update.bind(1, title).bind(2, goal).bind(3, now).bind(4, p.id);
  update.run();
  // The caller goes on with this packet and puts its goal in the snapshot summary, so it must
  // match the row.
  p.title = title;
  p.goal = goal;
  p.updated_at = now;
}

}  // namespace

std::string derive_task_title(const std::string& goal, const std::string& fallback) {
  return is_blank(goal) ? fallback : single_line_excerpt(goal, 72);
}

// Filled by position, so it relies on the member order of ChatContextTurn. The turn's id is left
// out.
ChatContextTurn to_context_turn(const MessageTurn& turn) {
  return ChatContextTurn{turn.cli_id, turn.user_prompt, turn.assistant_reply, turn.timestamp};
}

std::vector<MessageTurn> build_chat_context_turns(const std::vector<PersistedChatMessage>& messages,
                                                  const std::string& default_cli_id) {
  std::vector<MessageTurn> turns;
  // Points into `messages`, which stays unchanged during the loop. It holds the latest user
  // message still waiting for a reply.
  const PersistedChatMessage* pending = nullptr;
  for (const auto& m : messages) {
    if (m.role == "user") {
      // A newer prompt replaces an unanswered one. For user A, user B, reply R1, reply R2 the
      // result is the single turn B with R1.
      pending = &m;
    } else if (m.role == "assistant" && !m.is_streaming && pending) {
      // The id comes from the prompt, the CLI and time from the reply. A streaming reply is
      // skipped without clearing `pending`, so a finished one can still match.
      turns.push_back(MessageTurn{pending->id, m.cli_id.value_or(default_cli_id),
                                  pending->raw_content.value_or(pending->content),
                                  m.raw_content.value_or(m.content), m.timestamp});
      pending = nullptr;
    }
  }
  return turns;
}

// Runs all reads and writes of one snapshot in a single write transaction, so that the packet and
// its snapshot are stored together.
Expected<TaskContext> record_task_snapshot(const TerminalStorage& storage, const TaskSnapshotInput& input) {
  return guarded([&] {
    auto db = connect(storage);
    return write_transaction(db.get(), [&] { return record_task_snapshot_in(db.get(), input); });
  });
}

// Works on an open handle and starts no transaction itself, so a caller can make it part of a
// larger one.
TaskContext record_task_snapshot_in(sqlite3* db, const TaskSnapshotInput& input) {
  auto found = find_task_packet_for_tab(db, input.terminal_tab_id);
  TaskPacket packet;
  if (found) {
    packet = std::move(*found);
    settle_goal_and_title(db, packet, input);
  } else {
    packet = create_packet(db, input);
  }
  // Needs the packet's id, so it has to follow the lookup or creation above.
  upsert_task_tab_binding(db, packet.id, input.terminal_tab_id, input.workspace_id, input.project_root,
                          input.cli_id);

  // A missing exit code counts as failure, not as success.
  bool success = input.exit_code && *input.exit_code == 0;
  std::string summary_text = records::trim_unicode_whitespace(input.assistant_summary);
  ContextSnapshot s;
  s.id = make_id("snapshot");
  s.task_id = packet.id;
  s.trigger_reason = success ? "turn_complete" : "turn_failure";
  s.created_at = now_rfc3339_local_nanos();
  s.next_step = success ? kSuccessNextStep : kFailureNextStep;
  std::vector<std::string> lines{"Task goal: " + packet.goal, "Current owner: " + input.cli_id};
  if (!summary_text.empty()) lines.push_back("Latest conclusion: " + summary_text);
  if (!input.relevant_files.empty()) lines.push_back("Relevant files: " + join(input.relevant_files, ", "));
  if (!input.recent_turns.empty()) {
    lines.push_back("Recent shared turns:");
    // Keeps the last four turns, oldest first: with 6 turns the loop starts at index 2 and covers
    // 2 to 5.
    std::size_t start = input.recent_turns.size() > 4 ? input.recent_turns.size() - 4 : 0;
    for (std::size_t i = start; i < input.recent_turns.size(); ++i) {
      const auto& t = input.recent_turns[i];
      lines.push_back("- [" + t.cli_id + " at " + t.timestamp + "] User: " + t.user_prompt +
                      " | Summary: " + t.assistant_reply);
    }
  }
  lines.push_back("Latest user request: " + records::trim_unicode_whitespace(input.user_prompt));
  s.summary = join(lines, "\n");
  // The trimmed text decides whether there is a summary, but the original text is what gets
  // stored.
  if (!summary_text.empty()) {
    s.facts_confirmed = {input.assistant_summary};
    (success ? s.work_completed : s.failures) = {input.assistant_summary};
  }
  // Known files come first and keep their order. The merged list goes back into the packet below,
  // so the next snapshot builds on it.
  s.files_touched = merge_unique_nonblank_strings(packet.relevant_files, input.relevant_files);
  s.open_questions = packet.open_questions;
  s.source_user_prompt = input.user_prompt;
  s.source_assistant_summary = input.assistant_summary;

  {
    Statement insert(db, insert_sql<ContextSnapshot>());
    bind_row(insert, s);
    insert.run();
  }

  packet.current_owner_cli = input.cli_id;
  // Assigned even when the summary is blank, unlike facts_confirmed above.
  packet.latest_conclusion = input.assistant_summary;
  packet.next_step = s.next_step;
  packet.relevant_files = s.files_touched;
  packet.latest_snapshot_id = s.id;
  // Reuses the snapshot's time, so the packet's update and the snapshot carry the same stamp.
  packet.updated_at = s.created_at;
  // Title and goal are absent because settle_goal_and_title or create_packet has already written
  // them.
  Statement update(db,
                   "UPDATE task_packets SET current_owner_cli = ?1, latest_conclusion = ?2, next_step = ?3, "
                   "relevant_files_json = ?4, latest_snapshot_id = ?5, updated_at = ?6 WHERE id = ?7");
  update.bind(1, packet.current_owner_cli).bind(2, packet.latest_conclusion).bind(3, packet.next_step);
  update.bind(4, encode_json_column(packet.relevant_files)).bind(5, packet.latest_snapshot_id);
  update.bind(6, packet.updated_at).bind(7, packet.id);
  update.run();

  // Must come before the return, which moves the packet and with it the id used here.
  auto boundary = load_latest_compact_boundary(db, packet.id);
  return TaskContext{std::move(packet), std::move(s), std::move(boundary)};
}

}  // namespace quarrow::storage
