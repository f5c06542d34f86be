#include "platform/ids.hpp"
#include "storage/message_store.hpp"
#include "storage/semantic_memory.hpp"
#include "storage/sql.hpp"
#include "storage/task_kernel.hpp"
#include "storage/terminal_state_store.hpp"

namespace quarrow::storage {

namespace {

using B = ChatMessageBlock;

bool contains(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (text.find(w) != std::string::npos) return true;
  }
  return false;
}

const std::vector<ChatMessageBlock>& block_list(const std::optional<BlockList>& blocks) {
  static const std::vector<ChatMessageBlock> empty;
  return blocks ? *blocks : empty;
}

KernelFact evidence_fact(const std::string& task_id, const std::string& cli_id, const KernelEvidence& e,
                         const std::string& time) {
  KernelFact f;
  const auto& type = e.evidence_type;
  if (type == "command") {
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

std::string derive_fact_subject(const std::string& kind, const KernelEvidence& evidence) {
  if (evidence.payload_ref && !is_blank(*evidence.payload_ref))
    return normalize_kernel_key(*evidence.payload_ref);
  return kind == "output" ? "current_turn" : "general";
}

std::string derive_fact_polarity(const std::string& kind, const std::string& text,
                                 const std::string& status) {
  std::string lower = ascii_lower(text);
  if (kind == "risk") return "negative";
  if (contains(lower, {"failed", "error", "unable", "denied"})) return "negative";
  if (status == "verified") return "positive";
  if (contains(lower, {"succeeded", "completed", "fixed"})) return "positive";
  return "neutral";
}

std::vector<KernelFact> extract_kernel_facts(const std::string& task_id, const std::string& cli_id,
                                             const std::string& reply_excerpt,
                                             std::optional<std::int32_t> exit_code,
                                             const std::vector<KernelEvidence>& evidence,
                                             const std::string& time) {
  std::vector<KernelFact> facts;
  if (!is_blank(reply_excerpt)) {
    KernelFact f;
    const KernelEvidence* first_block = nullptr;
    for (const auto& e : evidence) {
      if (e.evidence_type != "assistantMessage") {
        first_block = &e;
        break;
      }
    }
    f.task_id = task_id;
    f.kind = "output";
    f.subject = first_block ? derive_fact_subject("output", *first_block) : "current_turn";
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
    f.id = kernel_fact_id(task_id, "output", f.subject, reply_excerpt);
    facts.push_back(std::move(f));
  }
  for (const auto& e : evidence) {
    if (e.evidence_type != "assistantMessage") facts.push_back(evidence_fact(task_id, cli_id, e, time));
  }
  return facts;
}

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
      items.push_back(KernelWorkItem{prefix + "plan-text", task_id, std::nullopt, cli_id,
                                     "Planned next action", single_line_excerpt(p->text, 220), std::nullopt,
                                     "planned", time});
    }
  }
  return items;
}

Status ingest_assistant_message(const TerminalStorage& storage, const MessageFinalizeRequest& request) {
  return guarded([&] {
    std::optional<PersistedConversationSession> session;
    {
      auto db = take(open_store_connection(storage));
      session = read_transaction(
          db.get(), [&] { return load_conversation_session_by_tab(db.get(), request.terminal_tab_id); });
    }
    if (!session) return;
    const auto& messages = session->messages;
    std::size_t at = 0;
    while (at < messages.size() && messages[at].id != request.message_id) ++at;
    if (at == messages.size()) return;
    const auto& message = messages[at];
    if (message.role != "assistant" || message.is_streaming) return;

    std::string cli_id =
        request.transport_session ? request.transport_session->cli_id : message.cli_id.value_or("codex");
    std::string reply_excerpt = single_line_excerpt(message.raw_content.value_or(message.content), 600);
    std::string user_prompt = "Continue work in " + session->project_name;
    for (std::size_t i = at; i-- > 0;) {
      if (messages[i].role == "user") {
        user_prompt = messages[i].raw_content.value_or(messages[i].content);
        break;
      }
    }
    auto turns = build_chat_context_turns(messages, cli_id);
    std::vector<ChatContextTurn> recent;
    for (std::size_t i = turns.size() > 4 ? turns.size() - 4 : 0; i < turns.size(); ++i) {
      auto turn = to_context_turn(turns[i]);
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
    TaskContext context = take(record_task_snapshot(storage, input));
    const TaskPacket& packet = context.task_packet;

    auto db = take(open_store_connection(storage));
    write_transaction(db.get(), [&] {
      // A message finalised again replaces its evidence and recall chunks instead of doubling them.
      for (const char* sql : {"DELETE FROM kernel_evidence WHERE message_id = ?1",
                              "DELETE FROM semantic_memory_fts WHERE message_id = ?1"}) {
        Statement del(db.get(), sql);
        del.bind(1, request.message_id);
        del.run();
      }
      auto transport_kind = request.transport_kind ? request.transport_kind : message.transport_kind;
      upsert_kernel_session_ref(db.get(), packet.id, request.terminal_tab_id, cli_id, transport_kind,
                                request.transport_session, request.updated_at, request.exit_code);
      {
        Statement link(db.get(),
                       "UPDATE task_packets SET linked_session_ids_json = ?1, updated_at = ?2 WHERE id = ?3");
        link.bind(
            1, encode_json_column(merge_unique_nonblank_strings(packet.linked_session_ids, {session->id})));
        link.bind(2, request.updated_at).bind(3, packet.id);
        link.run();
      }
      auto evidence = extract_message_evidence(packet.id, request.message_id, request.terminal_tab_id, cli_id,
                                               reply_excerpt, message.blocks, message.timestamp);
      for (const auto& e : evidence) insert_kernel_evidence(db.get(), e);
      for (const auto& f : extract_kernel_facts(packet.id, cli_id, reply_excerpt, request.exit_code, evidence,
                                                request.updated_at)) {
        upsert_kernel_fact(db.get(), f);
      }
      if (auto plan = extract_active_plan(packet.id, message.blocks, request.updated_at)) {
        upsert_kernel_plan(db.get(), *plan);
      }
      for (const auto& item :
           extract_planned_work_items(packet.id, cli_id, message.blocks, request.updated_at)) {
        upsert_kernel_work_item(db.get(), item);
      }
      index_semantic_memory_chunks(db.get(), request.terminal_tab_id, cli_id, request.message_id, user_prompt,
                                   reply_excerpt, message.blocks, request.updated_at);
    });
  });
}

Status finalize_chat_message(const TerminalStorage& storage, const MessageFinalizeRequest& request) {
  auto stored = guarded([&] {
    auto db = take(open_store_connection(storage));
    write_transaction(db.get(), [&] {
      {
        Statement update(db.get(),
                         "UPDATE chat_messages SET raw_content = ?1, content = ?2, content_format = ?3, "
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
        update.run();
      }
      {
        Statement touch(db.get(),
                        "UPDATE conversation_sessions SET updated_at = ?1 WHERE terminal_tab_id = ?2");
        touch.bind(1, request.updated_at).bind(2, request.terminal_tab_id);
        touch.run();
      }
      insert_message_event(db.get(), request.terminal_tab_id, std::nullopt, request.message_id, "finalize",
                           records::to_json_compact(request), request.updated_at);
    });
  });
  if (!stored.ok()) return stored;
  return ingest_assistant_message(storage, request);
}

}  // namespace quarrow::storage
