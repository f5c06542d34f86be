#include "storage/terminal_state_store.hpp"

#include "storage/sql.hpp"

namespace quarrow::storage {

namespace {

constexpr const char* kWorkspaceColumns =
    "id, name, root_path, location_kind, connection_id, remote_path, location_label, branch, current_writer, "
    "active_agent, dirty_files, failing_checks, last_snapshot";
constexpr const char* kTabColumns =
    "id, title, workspace_id, selected_cli, selected_agent_json, plan_mode, fast_mode, effort_level, "
    "model_overrides_json, permission_overrides_json, transport_sessions_json, "
    "context_boundaries_by_cli_json, "
    "handoff_json, draft_prompt, draft_attachments_json, status, last_active_at";
constexpr const char* kSessionColumns =
    "id, terminal_tab_id, workspace_id, project_root, project_name, compacted_summaries_json, "
    "last_compacted_at, "
    "created_at, updated_at";
constexpr const char* kMessageColumns =
    "id, role, cli_id, selected_agent_json, automation_run_id, workflow_run_id, workflow_node_id, timestamp, "
    "content, raw_content, content_format, transport_kind, blocks_json, attachments_json, is_streaming, "
    "duration_ms, exit_code, prompt_tokens, completion_tokens, total_tokens";

template <class T, class Decode>
auto decode_optional(const std::optional<std::string>& text, Decode decode) -> std::optional<T> {
  if (!text) return std::nullopt;
  return decode(*text);
}

Connection open_or_throw(const TerminalStorage& storage) { return take(open_store_connection(storage)); }

}  // namespace

PersistedWorkspaceRef read_workspace_row(const Statement& r) {
  PersistedWorkspaceRef w;
  w.id = r.text(0);
  w.name = r.text(1);
  w.root_path = r.text(2);
  w.location_kind = r.text(3);
  w.connection_id = r.optional_text(4);
  w.remote_path = r.optional_text(5);
  w.location_label = r.optional_text(6);
  w.branch = r.text(7);
  w.current_writer = r.text(8);
  w.active_agent = r.text(9);
  w.dirty_files = r.count(10);
  w.failing_checks = r.count(11);
  w.last_snapshot = r.optional_text(12);
  return w;
}

PersistedTerminalTab read_terminal_tab_row(const Statement& r) {
  PersistedTerminalTab t;
  t.id = r.text(0);
  t.title = r.text(1);
  t.workspace_id = r.text(2);
  t.selected_cli = r.text(3);
  if (auto text = r.optional_text(4)) t.selected_agent = decode_json_selected_agent(*text);
  t.plan_mode = r.flag(5);
  t.fast_mode = r.flag(6);
  t.effort_level = r.optional_text(7);
  t.model_overrides = decode_json_string_map(r.text(8));
  t.permission_overrides = decode_json_string_map(r.text(9));
  t.transport_sessions = decode_json_transport_session_map(r.text(10));
  t.context_boundaries_by_cli = decode_json_context_boundary_map(r.text(11));
  if (auto text = r.optional_text(12)) t.handoff = decode_json_handoff(*text);
  t.draft_prompt = r.text(13);
  t.draft_attachments = decode_json_attachment_list(r.text(14));
  t.status = r.text(15);
  t.last_active_at = r.text(16);
  return t;
}

PersistedChatMessage read_chat_message_row(const Statement& r) {
  PersistedChatMessage m;
  m.id = r.text(0);
  m.role = r.text(1);
  m.cli_id = r.optional_text(2);
  if (auto text = r.optional_text(3)) m.selected_agent = decode_json_selected_agent(*text);
  m.automation_run_id = r.optional_text(4);
  m.workflow_run_id = r.optional_text(5);
  m.workflow_node_id = r.optional_text(6);
  m.timestamp = r.text(7);
  m.content = r.text(8);
  m.raw_content = r.optional_text(9);
  m.content_format = r.optional_text(10);
  m.transport_kind = r.optional_text(11);
  if (auto text = r.optional_text(12)) m.blocks = decode_json_block_list(*text);
  m.attachments = decode_json_attachment_list(r.text(13));
  m.is_streaming = r.flag(14);
  m.duration_ms = r.optional_count(15);
  m.exit_code = r.optional_i32(16);
  m.prompt_tokens = r.optional_count(17);
  m.completion_tokens = r.optional_count(18);
  m.total_tokens = r.optional_count(19);
  return m;
}

std::vector<PersistedChatMessage> load_session_messages(sqlite3* db, const std::string& session_id) {
  Statement stmt(db, std::string("SELECT ") + kMessageColumns +
                         " FROM chat_messages WHERE session_id = ?1 ORDER BY message_order ASC");
  stmt.bind(1, session_id);
  std::vector<PersistedChatMessage> out;
  while (stmt.step()) out.push_back(read_chat_message_row(stmt));
  return out;
}

PersistedConversationSession read_conversation_session_row(sqlite3* db, const Statement& r) {
  PersistedConversationSession s;
  s.id = r.text(0);
  s.terminal_tab_id = r.text(1);
  s.workspace_id = r.text(2);
  s.project_root = r.text(3);
  s.project_name = r.text(4);
  s.compacted_summaries = decode_json_compacted_summary_list(r.text(5));
  s.last_compacted_at = r.optional_text(6);
  s.created_at = r.text(7);
  s.updated_at = r.text(8);
  s.messages = load_session_messages(db, s.id);
  return s;
}

std::optional<PersistedConversationSession> load_conversation_session_by_tab(
    sqlite3* db, const std::string& terminal_tab_id) {
  Statement stmt(db, std::string("SELECT ") + kSessionColumns +
                         " FROM conversation_sessions WHERE terminal_tab_id = ?1 LIMIT 1");
  stmt.bind(1, terminal_tab_id);
  if (!stmt.step()) return std::nullopt;
  return read_conversation_session_row(db, stmt);
}

Expected<std::optional<PersistedTerminalState>> load_terminal_state(const TerminalStorage& storage) {
  return guarded([&]() -> std::optional<PersistedTerminalState> {
    auto db = open_or_throw(storage);
    return read_transaction(db.get(), [&]() -> std::optional<PersistedTerminalState> {
      PersistedTerminalState state;
      {
        Statement stmt(db.get(), std::string("SELECT ") + kWorkspaceColumns +
                                     " FROM workspaces ORDER BY workspace_order ASC");
        while (stmt.step()) state.workspaces.push_back(read_workspace_row(stmt));
      }
      {
        Statement stmt(db.get(),
                       std::string("SELECT ") + kTabColumns + " FROM terminal_tabs ORDER BY tab_order ASC");
        while (stmt.step()) state.terminal_tabs.push_back(read_terminal_tab_row(stmt));
      }
      {
        Statement stmt(db.get(), "SELECT active_terminal_tab_id FROM terminal_state_meta WHERE id = 1");
        if (stmt.step()) state.active_terminal_tab_id = stmt.optional_text(0);
      }
      {
        Statement stmt(db.get(), std::string("SELECT ") + kSessionColumns + " FROM conversation_sessions");
        while (stmt.step()) {
          auto session = read_conversation_session_row(db.get(), stmt);
          std::string key = session.terminal_tab_id;
          state.chat_sessions.insert_or_assign(std::move(key), std::move(session));
        }
      }
      if (state.workspaces.empty() && state.terminal_tabs.empty() && state.chat_sessions.empty()) {
        return std::nullopt;
      }
      return state;
    });
  });
}

Expected<std::optional<PersistedConversationSession>> load_terminal_session(
    const TerminalStorage& storage, const std::string& terminal_tab_id) {
  return guarded([&] {
    auto db = open_or_throw(storage);
    return read_transaction(db.get(),
                            [&] { return load_conversation_session_by_tab(db.get(), terminal_tab_id); });
  });
}

Expected<std::optional<PersistedWorkspaceRef>> load_workspace_ref_by_id(const TerminalStorage& storage,
                                                                        const std::string& workspace_id) {
  return guarded([&]() -> std::optional<PersistedWorkspaceRef> {
    auto db = open_or_throw(storage);
    Statement stmt(db.get(),
                   std::string("SELECT ") + kWorkspaceColumns + " FROM workspaces WHERE id = ?1 LIMIT 1");
    stmt.bind(1, workspace_id);
    if (!stmt.step()) return std::nullopt;
    return read_workspace_row(stmt);
  });
}

Expected<std::vector<PersistedWorkspaceRef>> load_workspace_refs(const TerminalStorage& storage) {
  return guarded([&] {
    auto db = open_or_throw(storage);
    Statement stmt(db.get(), std::string("SELECT ") + kWorkspaceColumns +
                                 " FROM workspaces ORDER BY workspace_order ASC");
    std::vector<PersistedWorkspaceRef> out;
    while (stmt.step()) out.push_back(read_workspace_row(stmt));
    return out;
  });
}

Status save_terminal_state(const TerminalStorage& storage, const PersistedTerminalState& state) {
  return guarded([&] {
    auto db = open_or_throw(storage);
    write_transaction(db.get(), [&] {
      exec(db.get(), "DELETE FROM terminal_tabs");
      exec(db.get(), "DELETE FROM workspaces");
      exec(db.get(), "DELETE FROM terminal_state_meta");
      Statement ws(
          db.get(),
          "INSERT INTO workspaces (id, name, root_path, location_kind, connection_id, remote_path, "
          "location_label, branch, current_writer, active_agent, dirty_files, failing_checks, last_snapshot, "
          "workspace_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
      std::int64_t order = 0;
      for (const auto& w : state.workspaces) {
        ws.reset();
        ws.bind(1, w.id)
            .bind(2, w.name)
            .bind(3, w.root_path)
            .bind(4, w.location_kind)
            .bind(5, w.connection_id);
        ws.bind(6, w.remote_path).bind(7, w.location_label).bind(8, w.branch).bind(9, w.current_writer);
        ws.bind(10, w.active_agent).bind_count(11, w.dirty_files).bind_count(12, w.failing_checks);
        ws.bind(13, w.last_snapshot).bind(14, order++);
        ws.run();
      }
      Statement tabs(
          db.get(),
          "INSERT INTO terminal_tabs (id, title, workspace_id, selected_cli, selected_agent_json, plan_mode, "
          "fast_mode, effort_level, model_overrides_json, permission_overrides_json, "
          "transport_sessions_json, context_boundaries_by_cli_json, handoff_json, draft_prompt, "
          "draft_attachments_json, status, last_active_at, tab_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
          "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)");
      order = 0;
      for (const auto& t : state.terminal_tabs) {
        tabs.reset();
        tabs.bind(1, t.id).bind(2, t.title).bind(3, t.workspace_id).bind(4, t.selected_cli);
        tabs.bind(5, encode_json_optional_agent(t.selected_agent)).bind(6, t.plan_mode).bind(7, t.fast_mode);
        tabs.bind(8, t.effort_level).bind(9, encode_json_string_map(t.model_overrides));
        tabs.bind(10, encode_json_string_map(t.permission_overrides));
        tabs.bind(11, records::to_json_compact(t.transport_sessions));
        tabs.bind(12, records::to_json_compact(t.context_boundaries_by_cli));
        if (t.handoff) {
          tabs.bind(13, records::to_json_compact(*t.handoff));
        } else {
          tabs.bind_null(13);
        }
        tabs.bind(14, t.draft_prompt).bind(15, encode_json_attachment_list(t.draft_attachments));
        tabs.bind(16, t.status).bind(17, t.last_active_at).bind(18, order++);
        tabs.run();
      }
      Statement meta(db.get(),
                     "INSERT INTO terminal_state_meta (id, active_terminal_tab_id, updated_at) "
                     "VALUES (1, ?1, datetime('now'))");
      meta.bind(1, state.active_terminal_tab_id);
      meta.run();
    });
  });
}

}  // namespace quarrow::storage
