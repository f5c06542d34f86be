/*
 * Stores a finished chat reply and derives the task's working memory from it. Finalising updates
 * the message row and clears its streaming flag, logs an event, then ingests the row in the same
 * transaction; ingestion reads the stored row back, so it has to come after the update. It first
 * records a task snapshot, whose packet id ties together what follows: session link, evidence,
 * facts, plan, work items and recall chunks. The extract and derive functions only build values
 * from the reply and its blocks, while the ingest step does the writing. Facts are built from the
 * evidence list and refer to it by id.
 */
#include "platform/ascii_text.hpp"
#include "platform/ids.hpp"
#include "storage/internal/connection.hpp"
#include "storage/internal/conversation_reads.hpp"
#include "storage/internal/kernel_ops.hpp"
#include "storage/internal/recall_index.hpp"
#include "storage/internal/streamed_texts.hpp"
#include "storage/internal/tables.hpp"

namespace quarrow::storage {

namespace {

using B = ChatMessageBlock;

// Matches substrings and is case-sensitive, so callers pass text already in lower case; "error"
// also matches within "errors".
bool contains(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (text.find(w) != std::string::npos) return true;
  }
  return false;
}

// Lets callers loop without testing for absent blocks. The empty list is static because a
// reference to it is returned and must outlive the call.
const std::vector<ChatMessageBlock>& block_list(const std::optional<BlockList>& blocks) {
  static const std::vector<ChatMessageBlock> empty;
  return blocks ? *blocks : empty;
}

// Turns one piece of block evidence into a fact, with the evidence type choosing kind, status,
// confidence and origin. Kind and status must be set before subject, polarity and id, which are
// computed from them. For example, "Command failed: make" becomes a runtime fact that is pending,
// with high confidence and negative polarity.
KernelFact evidence_fact(const std::string& task_id, const std::string& cli_id, const KernelEvidence& e,
                         const std::string& time) {
  KernelFact f;
  const auto& type = e.evidence_type;
  if (type == "command") {
    // The outcome is read back from the summary text, so this word must stay in step with the
    // wording that extract_message_evidence gives to commands.
    bool failed = e.summary.find("failed") != std::string::npos;
    f.kind = "runtime";
    f.status = failed ? "pending" : "verified";
    f.confidence = "high";
    f.origin = "command";
  } else if (type == "fileChange") {
    f.kind = "codebase";
    f.status = "verified";
    f.confidence = "high";
    f.origin = "file";
  } else if (type == "toolCall") {
    f.kind = "decision";
    f.status = "inferred";
    f.confidence = "medium";
    f.origin = "tool";
  } else {
    // Types not named above land here, such as the "status" evidence made from status blocks.
    // "Status error: disk full" becomes a pending risk with medium confidence; without the word
    // "error" it would be an inferred output with low confidence.
    bool error = ascii_lower(e.summary).find("error") != std::string::npos;
    f.kind = error ? "risk" : "output";
    f.status = error ? "pending" : "inferred";
    f.confidence = error ? "medium" : "low";
    f.origin = "assistant";
  }
  f.task_id = task_id;
  f.owner_cli = cli_id;
  f.updated_at = time;
  f.subject = derive_fact_subject(f.kind, e);
  f.polarity = derive_fact_polarity(f.kind, e.summary, f.status);
  f.statement = e.summary;
  f.source_evidence_ids = {e.id};
  f.id = kernel_fact_id(task_id, f.kind, f.subject, e.summary);
  return f;
}

}  // namespace

std::vector<std::string> collect_changed_file_paths(const std::optional<BlockList>& blocks) {
  std::vector<std::string> paths;
  for (const auto& block : block_list(blocks)) {
    if (const auto* change = block.get_if<B::FileChange>()) {
      if (!is_blank(change->path)) paths = merge_unique_nonblank_strings(std::move(paths), {change->path});
    }
  }
  return paths;
}

// The reply itself comes first, even when it is blank, followed by one entry for each command,
// file change, tool or status block in block order; other block types add nothing. Ids are made
// anew on each call, so facts must be derived from the same list that is stored, or their source
// ids would match no row.
std::vector<KernelEvidence> extract_message_evidence(
    const std::string& task_id, const std::string& message_id, const std::string& terminal_tab_id,
    const std::string& cli_id, const std::string& reply_excerpt, const std::optional<BlockList>& blocks,
    const std::string& message_time) {
  std::vector<KernelEvidence> out;
  auto add = [&](const char* type, std::string summary, std::optional<std::string> payload) {
    out.push_back(KernelEvidence{make_id("evidence"), task_id, message_id, terminal_tab_id, cli_id, type,
                                 std::move(summary), std::move(payload), message_time});
  };
  add("assistantMessage", single_line_excerpt(reply_excerpt, 320), message_id);
  for (const auto& block : block_list(blocks)) {
    if (const auto* c = block.get_if<B::Command>()) {
      // Only an exit code that is present and nonzero counts as failed: 1 gives "Command failed:
      // ...", while 0 or none gives "Command succeeded: ...".
      bool failed = c->exit_code && *c->exit_code != 0;
      add("command",
          std::string("Command ") + (failed ? "failed" : "succeeded") + ": " +
              single_line_excerpt(is_blank(c->label) ? c->command : c->label, 180),
          single_line_excerpt(c->command, 220));
    } else if (const auto* f = block.get_if<B::FileChange>()) {
      add("fileChange", "File " + f->change_type + ": " + f->path, f->path);
    } else if (const auto* t = block.get_if<B::Tool>()) {
      std::string summary = "Tool " + t->tool;
      if (t->summary && !is_blank(*t->summary)) summary += ": " + single_line_excerpt(*t->summary, 180);
      add("toolCall", std::move(summary), t->source);
    } else if (const auto* s = block.get_if<B::Status>()) {
      add("status", "Status " + s->level + ": " + single_line_excerpt(s->text, 180), std::nullopt);
    }
  }
  return out;
}

// The payload reference is the preferred subject: a file's path, a command's text or a tool's
// source. Without one, as with status evidence, an output fact falls back to "current_turn" and
// other kinds to "general".
std::string derive_fact_subject(const std::string& kind, const KernelEvidence& evidence) {
  if (evidence.payload_ref && !is_blank(*evidence.payload_ref))
    return normalize_kernel_key(*evidence.payload_ref);
  return kind == "output" ? "current_turn" : "general";
}

// The order of the tests decides. Risk is negative whatever the text says, and failure words
// outrank both a verified status and success words: "completed with error" is negative, since
// "error" is found before "completed" is looked for.
std::string derive_fact_polarity(const std::string& kind, const std::string& text,
                                 const std::string& status) {
  std::string lower = ascii_lower(text);
  if (kind == "risk") return "negative";
  if (contains(lower, {"failed", "error", "unable", "denied"})) return "negative";
  if (status == "verified") return "positive";
  if (contains(lower, {"succeeded", "completed", "fixed"})) return "positive";
  return "neutral";
}

// A reply that is not blank gives one output fact, placed first; each piece of evidence other than
// the reply then gives a fact of its own, in evidence order.
std::vector<KernelFact> extract_kernel_facts(const std::string& task_id, const std::string& cli_id,
                                             const std::string& reply_excerpt,
                                             std::optional<std::int32_t> exit_code,
                                             const std::vector<KernelEvidence>& evidence,
                                             const std::string& time) {
  std::vector<KernelFact> facts;
  if (!is_blank(reply_excerpt)) {
    KernelFact f;
    const KernelEvidence* first_block = nullptr;
    // The reply fact borrows its subject from the first block's evidence, so a reply that follows
    // a command is filed under that command's key rather than under "current_turn".
    for (const auto& e : evidence) {
      if (e.evidence_type != "assistantMessage") {
        first_block = &e;
        break;
      }
    }
    f.task_id = task_id;
    f.kind = "output";
    f.subject = first_block ? derive_fact_subject("output", *first_block) : "current_turn";
    // Only a known exit code of 0 makes the reply "inferred"; a missing or nonzero code leaves it
    // "pending". It is never "verified" here, so a positive polarity can come only from the
    // success words.
    f.status = exit_code && *exit_code == 0 ? "inferred" : "pending";
    f.polarity = derive_fact_polarity("output", reply_excerpt, f.status);
    f.origin = "assistant";
    f.statement = single_line_excerpt(reply_excerpt, 320);
    for (const auto& e : evidence) {
      if (e.evidence_type == "assistantMessage") f.source_evidence_ids.push_back(e.id);
    }
    f.owner_cli = cli_id;
    f.confidence = "medium";
    f.updated_at = time;
    // The id and the polarity use the whole excerpt that was passed in, while the statement is cut
    // to 320. Two replies that differ only after the cut still pass different text to the id.
    f.id = kernel_fact_id(task_id, "output", f.subject, reply_excerpt);
    facts.push_back(std::move(f));
  }
  for (const auto& e : evidence) {
    if (e.evidence_type != "assistantMessage") facts.push_back(evidence_fact(task_id, cli_id, e, time));
  }
  return facts;
}

// The first plan block of either type wins and later ones are ignored. The id depends on the task
// alone, so a plan from a later message arrives at the upsert under the same id as the earlier
// one.
std::optional<KernelPlan> extract_active_plan(const std::string& task_id,
                                              const std::optional<BlockList>& blocks,
                                              const std::string& time) {
  for (const auto& block : block_list(blocks)) {
    if (const auto* p = block.get_if<B::OrchestrationPlan>()) {
      return KernelPlan{"plan::" + task_id,           task_id, p->title, p->goal, p->summary,
                        p->status.value_or("active"), time};
    }
    if (const auto* p = block.get_if<B::Plan>()) {
      return KernelPlan{
          "plan::" + task_id, task_id, "Active plan", single_line_excerpt(p->text, 180), p->text,
          "active",           time};
    }
  }
  return std::nullopt;
}

// Unlike the plan, work items are gathered from all blocks. The ids are built from stable parts,
// so the same step in a later message maps to the same item: task "t1" and step "s2" give
// "workitem::t1::s2".
std::vector<KernelWorkItem> extract_planned_work_items(const std::string& task_id, const std::string& cli_id,
                                                       const std::optional<BlockList>& blocks,
                                                       const std::string& time) {
  std::vector<KernelWorkItem> items;
  std::string prefix = "workitem::" + task_id + "::";
  for (const auto& block : block_list(blocks)) {
    if (const auto* s = block.get_if<B::OrchestrationStep>()) {
      items.push_back(KernelWorkItem{prefix + s->step_id, task_id, s->step_id, s->owner, s->title, s->summary,
                                     s->result, s->status.value_or("planned"), time});
    } else if (const auto* r = block.get_if<B::AutoRoute>()) {
      items.push_back(KernelWorkItem{prefix + "autoroute::" + r->title, task_id, std::nullopt, r->target_cli,
                                     r->title, r->reason, std::nullopt, r->state.value_or("pending"), time});
    } else if (const auto* p = block.get_if<B::Plan>()) {
      // The id has a fixed ending, so several plan blocks in one message share it and reach the
      // upsert in block order, the last one last.
      items.push_back(KernelWorkItem{prefix + "plan-text", task_id, std::nullopt, cli_id,
                                     "Planned next action", single_line_excerpt(p->text, 220), std::nullopt,
                                     "planned", time});
    }
  }
  return items;
}

namespace {

// The finished message of a session and its place in it.
struct PlacedMessage {
  PersistedChatMessage message;
  std::int64_t order = 0;
};

// Gives nothing when the message belongs to another session or its row cannot be read as a
// message.
std::optional<PlacedMessage> find_session_message(sqlite3* db, const std::string& session_id,
                                                  const std::string& message_id) {
  Statement stmt(db, "SELECT " + select_list<PersistedChatMessage>() +
                         ", message_order FROM chat_messages WHERE id = ?1 AND session_id = ?2");
  stmt.bind(1, message_id).bind(2, session_id);
  if (!stmt.step()) return std::nullopt;
  auto message = read_row<PersistedChatMessage>(stmt);
  if (!message) return std::nullopt;
  PlacedMessage placed{std::move(*message), 0};
  // The order column is selected after the message's own columns. Column indexes start at 0, so
  // the count of stored columns is exactly its index; a column added between the two would break
  // this.
  placed.order = stmt.integer(static_cast<int>(stored_column_count<PersistedChatMessage>()));
  return placed;
}

// The nearest earlier user message's text; none when the session has none before.
std::optional<std::string> prompt_before(sqlite3* db, const std::string& session_id, std::int64_t order) {
  static const std::string sql = "SELECT " + std::string(kStreamedRawContent) + ", " +
                                 std::string(kStreamedContent) +
                                 " FROM chat_messages WHERE session_id = ?1 AND message_order < ?2 "
                                 "AND role = 'user' ORDER BY message_order DESC LIMIT 1";
  Statement stmt(db, sql);
  stmt.bind(1, session_id).bind(2, order);
  if (!stmt.step()) return std::nullopt;
  // Raw content is preferred, and only a null gives way to the plain content; an empty raw text is
  // kept.
  auto raw = stmt.optional_text(0);
  return raw ? *raw : stmt.text(1);
}

// The newest `count` turns of the session, oldest first: what
// build_chat_context_turns gives for the whole conversation, read from its
// end. Going back, a finished reply waits for the user message before it; a
// second reply before that message replaces it, as the earlier reply is the
// one that message was answered by.
std::vector<MessageTurn> newest_turns(sqlite3* db, const std::string& session_id,
                                      const std::string& default_cli, std::size_t count) {
  static const std::string sql = "SELECT id, role, cli_id, " + std::string(kStreamedRawContent) + ", " +
                                 std::string(kStreamedContent) +
                                 ", timestamp, is_streaming FROM chat_messages "
                                 "WHERE session_id = ?1 ORDER BY message_order DESC";
  Statement stmt(db, sql);
  stmt.bind(1, session_id);
  std::vector<MessageTurn> turns;
  std::optional<MessageTurn> reply;
  // The count is tested before stepping, so no further row is read once enough turns are found.
  // For the messages U1, A1, U2, U3, A3, the walk pairs A3 with U3, skips U2 because no reply is
  // waiting, and pairs A1 with U1.
  while (turns.size() < count && stmt.step()) {
    std::string role = stmt.text(1);
    // A reply that is still streaming is passed over, so its user message gets no turn unless a
    // finished reply is also waiting.
    if (role == "assistant" && !stmt.flag(6)) {
      auto raw = stmt.optional_text(3);
      reply = MessageTurn{"", stmt.optional_text(2).value_or(default_cli), "", raw ? *raw : stmt.text(4),
                          stmt.text(5)};
    } else if (role == "user" && reply) {
      auto raw = stmt.optional_text(3);
      reply->user_message_id = stmt.text(0);
      reply->user_prompt = raw ? *raw : stmt.text(4);
      turns.push_back(std::move(*reply));
      // Moving from the optional's value does not empty it. Without this reset the next user
      // message would be paired with a reply that has already been used.
      reply.reset();
    }
  }
  return {turns.rbegin(), turns.rend()};
}

}  // namespace

// Needs a transaction held by the caller and a row whose streaming flag is already cleared. It
// returns without writing when the tab has no session, the message is not in that session, or the
// message is not a finished assistant reply.
void ingest_assistant_message_in(sqlite3* db, const MessageFinalizeRequest& request, bool first_finalise) {
  auto session = load_conversation_head_by_tab(db, request.terminal_tab_id);
  if (!session) return;
  auto placed = find_session_message(db, session->id, request.message_id);
  if (!placed) return;
  const auto& message = placed->message;
  if (message.role != "assistant" || message.is_streaming) return;

  // The request's transport session takes precedence over the cli stored with the message, and
  // "codex" is the last resort.
  std::string cli_id =
      request.transport_session ? request.transport_session->cli_id : message.cli_id.value_or("codex");
  std::string reply_excerpt = single_line_excerpt(message.raw_content.value_or(message.content), 600);
  // The prompt is found from this message's place in the session, while the recent turns below are
  // the newest of the whole session. When an older reply is finalised again, the two can therefore
  // come from different points in the conversation.
  std::string user_prompt =
      prompt_before(db, session->id, placed->order).value_or("Continue work in " + session->project_name);
  std::vector<ChatContextTurn> recent;
  for (const auto& t : newest_turns(db, session->id, cli_id, 4)) {
    auto turn = to_context_turn(t);
    turn.assistant_reply = single_line_excerpt(turn.assistant_reply, 320);
    recent.push_back(std::move(turn));
  }
  TaskSnapshotInput input{request.terminal_tab_id,
                          session->workspace_id,
                          session->project_root,
                          session->project_name,
                          cli_id,
                          user_prompt,
                          reply_excerpt,
                          collect_changed_file_paths(message.blocks),
                          std::move(recent),
                          request.exit_code};
  // This has to come before the other writes, since they are all keyed by the packet id it
  // returns. The packet reference points into context, which must stay alive to the end of the
  // function.
  TaskContext context = record_task_snapshot_in(db, input);
  const TaskPacket& packet = context.task_packet;

  // A message finalised again replaces its evidence and recall chunks instead
  // of doubling them. Both are found only by reading their whole tables, so a
  // reply finalised for the first time, which has none, skips it.
  if (!first_finalise) {
    // The deletions must precede the inserts further down, which use the same message id; run
    // later, they would remove the new rows as well.
    forget_message_evidence(db, request.message_id);
    Statement del(db, "DELETE FROM semantic_memory_fts WHERE message_id = ?1");
    del.bind(1, request.message_id);
    del.run();
  }
  auto transport_kind = request.transport_kind ? request.transport_kind : message.transport_kind;
  upsert_kernel_session_ref(db, packet.id, request.terminal_tab_id, cli_id, transport_kind,
                            request.transport_session, request.updated_at, request.exit_code);
  {
    Statement link(db, "UPDATE task_packets SET linked_session_ids_json = ?1, updated_at = ?2 WHERE id = ?3");
    link.bind(1, encode_json_column(merge_unique_nonblank_strings(packet.linked_session_ids, {session->id})));
    link.bind(2, request.updated_at).bind(3, packet.id);
    link.run();
  }
  // Evidence carries the message's own timestamp, whereas facts, plan and work items carry the
  // request's update time.
  auto evidence = extract_message_evidence(packet.id, request.message_id, request.terminal_tab_id, cli_id,
                                           reply_excerpt, message.blocks, message.timestamp);
  for (const auto& e : evidence) insert_kernel_evidence(db, e);
  for (const auto& f : extract_kernel_facts(packet.id, cli_id, reply_excerpt, request.exit_code, evidence,
                                            request.updated_at)) {
    upsert_kernel_fact(db, f);
  }
  if (auto plan = extract_active_plan(packet.id, message.blocks, request.updated_at)) {
    upsert_kernel_plan(db, *plan);
  }
  for (const auto& item : extract_planned_work_items(packet.id, cli_id, message.blocks, request.updated_at)) {
    upsert_kernel_work_item(db, item);
  }
  index_semantic_memory_chunks(db, request.terminal_tab_id, cli_id, request.message_id, user_prompt,
                               reply_excerpt, message.blocks, request.updated_at);
}

Status finalize_chat_message(const TerminalStorage& storage, const MessageFinalizeRequest& request) {
  return guarded([&] {
    auto db = connect(storage);
    write_transaction(db.get(), [&] {
      // Only finalising clears the streaming flag: a message still streaming
      // has never been ingested.
      bool first_finalise = false;
      {
        Statement streaming(db.get(), "SELECT is_streaming FROM chat_messages WHERE id = ?1");
        streaming.bind(1, request.message_id);
        // This must be read before the update below sets the flag to 0. A missing row counts as
        // not first, so the clearing path in ingestion is the default.
        first_finalise = streaming.step() && streaming.flag(0);
      }
      // The row takes the whole reply: the pieces its stream kept go first, so
      // their pages hold it instead of the file growing by it.
      if (find_streamed_row(db.get(), request.message_id, request.terminal_tab_id).streaming)
        drop_stream_pieces(db.get(), request.message_id);
      {
        Statement update(
            db.get(), "UPDATE chat_messages SET raw_content = " + raw_content_written(1, 2) +
                          ", content = ?2, content_format = ?3, "
                          "blocks_json = ?4, transport_kind = ?5, duration_ms = ?6, exit_code = ?7, "
                          "prompt_tokens = ?8, completion_tokens = ?9, total_tokens = ?10, is_streaming = 0 "
                          "WHERE id = ?11 AND terminal_tab_id = ?12");
        update.bind(1, request.raw_content).bind(2, request.content).bind(3, request.content_format);
        update.bind(4, encode_json_optional_blocks(request.blocks)).bind(5, request.transport_kind);
        update.bind_count(6, request.duration_ms)
            .bind(7, request.exit_code)
            .bind_count(8, request.prompt_tokens);
        update.bind_count(9, request.completion_tokens).bind_count(10, request.total_tokens);
        update.bind(11, request.message_id).bind(12, request.terminal_tab_id);
        // The stream event is dropped only if the update matched a row with both this id and this
        // tab; a mismatched tab leaves it in place.
        if (update.run() > 0) drop_stream_event(db.get(), request.message_id);
      }
      touch_conversation_session(db.get(), request.terminal_tab_id, request.updated_at);
      insert_message_event(db.get(), request.terminal_tab_id, std::nullopt, request.message_id, "finalize",
                           logged_json_without_texts(request), request.updated_at);
      // Runs last because it reads the reply text, blocks and streaming flag from the row written
      // above, not from the request.
      ingest_assistant_message_in(db.get(), request, first_finalise);
    });
  });
}

}  // namespace quarrow::storage
