/*
 * Loads workspaces, tabs and conversations from SQLite, mostly writing them straight to JSON as
 * the rows arrive instead of building the whole state in memory. Public loaders open a connection,
 * and those needing several queries run them inside one read transaction so that the parts agree
 * with each other. Messages are read newest first until the answer's room is used up, then put
 * back in chronological order, with a startup notice if some were left out. The helpers that take
 * a sqlite3 pointer work on the caller's connection; among them are the writers of the message
 * event log, which keep one rewritable stream row per message.
 */
#include "storage/terminal_state_store.hpp"

#include <algorithm>

#include "platform/ids.hpp"
#include "platform/reply_bounds.hpp"
#include "platform/startup_notices.hpp"
#include "platform/time_text.hpp"
#include "storage/internal/connection.hpp"
#include "storage/internal/conversation_reads.hpp"
#include "storage/internal/tables.hpp"

namespace quarrow::storage {

namespace {

using records::JsonWriter;

// One field of a record whose value is written by `write` as the rows come.
template <class T, class M, class F>
struct Streamed {
  // The member pointer serves as the field's identity when it is matched against the record's
  // field list.
  M T::*member;
  F write;
};
// Exists so that the three template arguments are deduced, as a lambda's type cannot be spelled
// out.
template <class T, class M, class F>
Streamed<T, M, F> streamed(M T::*member, F write) {
  return {member, std::move(write)};
}

// Writes `value` as its record's writer does, except the streamed fields.
template <class T, class... S>
void write_record_streaming(JsonWriter& w, const T& value, const S&... streamed_fields) {
  // Walks the record's own field list, so keys and their order stay those of the ordinary record.
  // For each field it writes the key, then either the matching callback's output or the member's
  // value through its codec.
  w.begin_object();
  records::apply_fields(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          using FD = std::decay_t<decltype(fd)>;
          const auto& v = value.*(fd.member);
          if constexpr (records::is_optional<typename FD::Member>::value) {
            // This test looks at the value, not at the callbacks: a streamed optional field marked
            // omit_absent is skipped if the value passed in holds nothing there.
            if (fd.omit_absent && !v) return;
          }
          w.key(fd.key);
          bool done = false;
          auto try_streamed = [&](const auto& s) {
            // Pointers to members of different types cannot be compared, so the types are checked
            // at compile time first. The pointer comparison then tells apart members of equal
            // type, and done lets the first matching callback win.
            if constexpr (std::is_same_v<decltype(s.member), decltype(fd.member)>) {
              if (!done && s.member == fd.member) {
                s.write(w);
                done = true;
              }
            }
          };
          (try_streamed(streamed_fields), ...);
          if (!done) FD::Codec::write(w, v);
        };
        (one(f), ...);
      },
      records::Record<T>::fields());
  w.end_object();
}

// Each row of `stmt` read into one reused record and written as an array element.
template <class T>
void write_rows(JsonWriter& w, Statement& stmt) {
  // One record is reused for all rows to spare allocations. This relies on read_row_into
  // overwriting whatever the previous row left behind; rows for which it returns false are left
  // out of the array.
  T row{};
  w.begin_array();
  while (stmt.step())
    if (read_row_into(stmt, row)) records::Codec<T>::write(w, row);
  w.end_array();
}

bool holds_any_state(sqlite3* db) {
  // The meta table is not asked, so a stored active tab id alone does not count as state.
  Statement any(db,
                "SELECT EXISTS (SELECT 1 FROM workspaces) OR EXISTS (SELECT 1 FROM terminal_tabs) OR "
                "EXISTS (SELECT 1 FROM conversation_sessions)");
  return any.step() && any.flag(0);
}

// The messages of session `?1`, newest first; with `?2`, that many at most.
std::string newest_first_sql(bool limited) {
  // Newest first lets the reader stop at the bound and still hold the latest messages; callers
  // reverse the result. Parameter ?2 exists only when limited is true, so that choice must match
  // the value later given to bind_session.
  return select_from<PersistedChatMessage>() + " WHERE session_id = ?1 ORDER BY message_order DESC" +
         (limited ? " LIMIT ?2" : "");
}

// A load answers within the page's answer bound whatever a tab holds: a
// session's newest messages go in while they fit the room the answer has
// left, and the rest stay stored, untouched. `keep` takes each message that
// fits with its JSON, newest first; gives how many were left out.
template <class Keep>
std::size_t newest_messages_within(Statement& newest_first, std::size_t room, Keep&& keep) {
  // Also the stop mark: after one message does not fit, older ones are only counted, even small
  // ones, so the kept messages have no such gap. With room 100 and JSON sizes 40, 70 and 10, the
  // first costs 41 and leaves 59, the second needs 71 and is left out, and the third is counted
  // unread, giving 2.
  std::size_t left_out = 0;
  PersistedChatMessage row;
  while (newest_first.step()) {
    if (left_out > 0) {
      ++left_out;
      continue;
    }
    // A row that cannot be read is passed over without being counted or ending the run.
    if (!read_row_into(newest_first, row)) continue;
    std::string one = records::to_json_compact(row);
    // The extra byte is for the comma between array elements.
    if (one.size() + 1 > room) {
      left_out = 1;
      continue;
    }
    room -= one.size() + 1;
    keep(row, std::move(one));
  }
  return left_out;
}

// What an answer's messages may take: the answer's bound less room for the
// records that follow them (the rest of the session, the sessions after it).
constexpr std::size_t kMessageRoom = kAnswerBytes - (std::size_t{1} << 20);

void tell_left_out(sqlite3* db, const std::string& terminal_tab_id, std::size_t kept, std::size_t left_out) {
  if (left_out == 0) return;
  // Shifting right by 20 turns bytes into whole binary megabytes: 16777216 would be shown as 16.
  // The tab's title is looked up only here, once something was left out.
  add_startup_notice("标签页「" + tab_title(db, terminal_tab_id) + "」的对话超过了一次载入的上限（" +
                     std::to_string(kAnswerBytes >> 20) + " MB），只载入了最近的 " + std::to_string(kept) +
                     " 条消息；较早的 " + std::to_string(left_out) + " 条仍完整保存在存储中。");
}

void bind_session(Statement& newest_first, const std::string& session_id,
                  const std::optional<std::uint32_t>& newest) {
  // SQLite refuses to bind to a statement that has been stepped and not reset, and this one is
  // reused from session to session.
  newest_first.reset();
  newest_first.bind(1, session_id);
  // Without a limit the SQL has no second parameter to bind.
  if (newest) newest_first.bind(2, static_cast<std::int64_t>(*newest));
}

void write_messages_within(JsonWriter& out, sqlite3* db, const PersistedConversationSession& session,
                           Statement& newest_first, const std::optional<std::uint32_t>& newest) {
  bind_session(newest_first, session.id, newest);
  std::vector<std::string> kept;
  // The writer's length covers all that was written before, so sessions share one room and earlier
  // ones leave less for later ones. Once the room is spent the difference is replaced by 0, as an
  // unsigned subtraction would wrap to a huge number; with 0 no message fits.
  const std::size_t used = out.out().size();
  const std::size_t left_out = newest_messages_within(
      newest_first, used < kMessageRoom ? kMessageRoom - used : 0,
      [&](const PersistedChatMessage&, std::string json) { kept.push_back(std::move(json)); });
  out.begin_array();
  // Messages were collected newest first, so walking backwards writes them oldest first.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) out.raw(*it);
  out.end_array();
  tell_left_out(db, session.terminal_tab_id, kept.size(), left_out);
}

// A session as its record's JSON, its messages read with `newest_first`
// (the newest `newest` when given; with_messages false writes none).
void write_session(JsonWriter& out, sqlite3* db, const PersistedConversationSession& session,
                   Statement& newest_first, bool with_messages,
                   const std::optional<std::uint32_t>& newest = std::nullopt) {
  write_record_streaming(out, session,
                         streamed(&PersistedConversationSession::messages, [&](JsonWriter& inner) {
                           // An empty array is still written so that the messages key always has a
                           // value.
                           if (!with_messages) {
                             inner.begin_array();
                             inner.end_array();
                             return;
                           }
                           write_messages_within(inner, db, session, newest_first, newest);
                         }));
}

std::string write_terminal_state(sqlite3* db, const std::optional<std::uint32_t>& active_tab_newest) {
  using State = PersistedTerminalState;
  using Session = PersistedConversationSession;
  // Only the active tab id is filled in; the three collections stay empty because callbacks write
  // them. The id is read first since the sessions callback uses it to choose whose messages to
  // include.
  PersistedTerminalState head;
  {
    Statement meta(db, "SELECT active_terminal_tab_id FROM terminal_state_meta WHERE id = 1");
    if (meta.step()) head.active_terminal_tab_id = meta.optional_text(0);
  }
  JsonWriter w(false);
  write_record_streaming(
      w, head,
      streamed(&State::workspaces,
               [&](JsonWriter& out) {
                 Statement rows(db, select_from<PersistedWorkspaceRef>() + " ORDER BY workspace_order ASC");
                 write_rows<PersistedWorkspaceRef>(out, rows);
               }),
      streamed(&State::terminal_tabs,
               [&](JsonWriter& out) {
                 Statement rows(db, select_from<PersistedTerminalTab>() + " ORDER BY tab_order ASC");
                 write_rows<PersistedTerminalTab>(out, rows);
               }),
      // The map of sessions by tab id, in ascending byte order of the id.
      streamed(&State::chat_sessions, [&](JsonWriter& out) {
        Statement sessions(db, select_from<Session>() + " ORDER BY terminal_tab_id");
        // Prepared once and bound anew for each session.
        Statement messages(db, newest_first_sql(active_tab_newest.has_value()));
        Session session;
        out.begin_object();
        while (sessions.step()) {
          // A session row that cannot be read is skipped before its key is written, which keeps
          // the object well formed.
          if (!read_row_into(sessions, session)) continue;
          out.key(session.terminal_tab_id);
          // Without a limit all sessions get their messages. With one, only the active tab's
          // session does and the others get an empty array; if no tab is active, the comparison
          // with an absent id is false for each of them.
          write_session(out, db, session, messages,
                        !active_tab_newest || session.terminal_tab_id == head.active_terminal_tab_id,
                        active_tab_newest);
        }
        out.end_object();
      }));
  return w.take();
}

}  // namespace

namespace {

// The newest messages of a session that fit an answer (the newest `newest`
// at most), oldest first.
std::vector<PersistedChatMessage> messages_within(sqlite3* db, const std::string& session_id,
                                                  const std::optional<std::uint32_t>& newest) {
  Statement newest_first(db, newest_first_sql(newest.has_value()));
  bind_session(newest_first, session_id, newest);
  std::vector<PersistedChatMessage> kept;
  // The room is the full amount here, as no earlier output shares it. The JSON of each message
  // serves only to measure it and is then dropped, while the row itself is copied because the
  // reader reuses it.
  const std::size_t left_out = newest_messages_within(
      newest_first, kMessageRoom, [&](const PersistedChatMessage& row, std::string) { kept.push_back(row); });
  std::reverse(kept.begin(), kept.end());
  if (left_out > 0) {
    // The notice needs the tab, while the caller gave only a session id. If no session row is
    // found, the session id stands in for the tab id.
    Statement owner(db, "SELECT terminal_tab_id FROM conversation_sessions WHERE id = ?1");
    owner.bind(1, session_id);
    tell_left_out(db, owner.step() ? owner.text(0) : session_id, kept.size(), left_out);
  }
  return kept;
}

}  // namespace

std::vector<PersistedChatMessage> load_session_messages(sqlite3* db, const std::string& session_id) {
  return messages_within(db, session_id, std::nullopt);
}

// A newest of 0 becomes LIMIT 0 and gives an empty list, not an unlimited one. The answer's bound
// still applies, so fewer than asked for may come back.
std::vector<PersistedChatMessage> load_newest_session_messages(sqlite3* db, const std::string& session_id,
                                                               std::uint32_t newest) {
  return messages_within(db, session_id, newest);
}

// Reads the session row only, without querying its messages; use load_conversation_session_by_tab
// when they are needed.
std::optional<PersistedConversationSession> load_conversation_head_by_tab(
    sqlite3* db, const std::string& terminal_tab_id) {
  Statement stmt(db, select_from<PersistedConversationSession>() + " WHERE terminal_tab_id = ?1 LIMIT 1");
  stmt.bind(1, terminal_tab_id);
  if (!stmt.step()) return std::nullopt;
  return read_row<PersistedConversationSession>(stmt);
}

// Two queries in a row: a caller that needs the session and its messages to agree should hold a
// transaction around the call, as load_terminal_session does.
std::optional<PersistedConversationSession> load_conversation_session_by_tab(
    sqlite3* db, const std::string& terminal_tab_id) {
  auto session = load_conversation_head_by_tab(db, terminal_tab_id);
  if (session) session->messages = load_session_messages(db, session->id);
  return session;
}

void touch_conversation_session(sqlite3* db, std::string_view terminal_tab_id, std::string_view updated_at) {
  // A tab without a session matches no row, and SQLite does not treat that as an error.
  Statement touch(db, "UPDATE conversation_sessions SET updated_at = ?1 WHERE terminal_tab_id = ?2");
  touch.bind(1, updated_at).bind(2, terminal_tab_id);
  touch.run();
}

void insert_message_event(sqlite3* db, std::string_view terminal_tab_id,
                          const std::optional<std::string>& session_id, std::string_view message_id,
                          std::string_view event_type, std::string_view payload_json,
                          const std::optional<std::string>& created_at) {
  // Each call adds a row under a fresh id, so repeated events of a message pile up in order,
  // unlike stream updates. Without a given time the event gets the current one.
  MessageEvent event{make_id("event"),
                     std::string(terminal_tab_id),
                     session_id,
                     std::string(message_id),
                     std::string(event_type),
                     std::string(payload_json),
                     created_at ? *created_at : now_rfc3339_local_nanos()};
  Statement stmt(db, insert_sql<MessageEvent>());
  bind_row(stmt, event);
  stmt.run();
}

void replace_stream_event(sqlite3* db, std::string_view terminal_tab_id, std::string_view message_id,
                          std::string_view payload_json, std::string_view created_at) {
  // The partial unique index on stream rows is the conflict target: the first
  // update of a message inserts its row, every later one rewrites it in place.
  static const std::string sql = upsert_sql<MessageEvent>(
      "message_id", {"terminal_tab_id", "payload_json", "created_at"}, {}, "event_type = 'stream_update'");
  // A new id is made each time but is not among the columns to update, so a rewritten row keeps
  // the id of its first insert. The session id is left empty, and the event type must be exactly
  // the text in the index condition for the conflict to be found.
  MessageEvent event{
      make_id("event"), std::string(terminal_tab_id), std::nullopt,           std::string(message_id),
      "stream_update",  std::string(payload_json),    std::string(created_at)};
  Statement stmt(db, sql);
  bind_row(stmt, event);
  stmt.run();
}

// Removes only the rewritable stream row; the message's other events stay in the log.
void drop_stream_event(sqlite3* db, std::string_view message_id) {
  Statement drop(db, "DELETE FROM message_events WHERE message_id = ?1 AND event_type = 'stream_update'");
  drop.bind(1, message_id);
  drop.run();
}

Expected<records::Written<std::optional<PersistedTerminalState>>> load_terminal_state(
    const TerminalStorage& storage, const std::optional<std::uint32_t>& active_tab_newest_messages) {
  return guarded([&] {
    auto db = connect(storage);
    // One read transaction covers the check and all later queries, so a write from another
    // connection cannot show up between the tabs and their sessions.
    return read_transaction(db.get(), [&] {
      records::Written<std::optional<PersistedTerminalState>> out;
      // An empty store answers with the JSON word null, which lets the page tell it from a state
      // with empty lists.
      out.json =
          holds_any_state(db.get()) ? write_terminal_state(db.get(), active_tab_newest_messages) : "null";
      return out;
    });
  });
}

// Gives the session as finished JSON, so its messages never have to be held as a full list of
// records. A tab without a session answers null.
Expected<records::Written<std::optional<PersistedConversationSession>>> load_terminal_session_text(
    const TerminalStorage& storage, const std::string& terminal_tab_id) {
  return guarded([&] {
    auto db = connect(storage);
    return read_transaction(db.get(), [&] {
      records::Written<std::optional<PersistedConversationSession>> out;
      auto head = load_conversation_head_by_tab(db.get(), terminal_tab_id);
      if (!head) {
        out.json = "null";
        return out;
      }
      Statement messages(db.get(), newest_first_sql(false));
      JsonWriter w(false);
      // The whole conversation is asked for, without a count limit, so only the answer's room can
      // shorten it.
      write_session(w, db.get(), *head, messages, true);
      out.json = w.take();
      return out;
    });
  });
}

Expected<std::optional<PersistedConversationSession>> load_terminal_session(
    const TerminalStorage& storage, const std::string& terminal_tab_id) {
  return guarded([&] {
    auto db = connect(storage);
    // The transaction keeps the session row and its messages from the same moment.
    return read_transaction(db.get(),
                            [&] { return load_conversation_session_by_tab(db.get(), terminal_tab_id); });
  });
}

namespace {

// The type decides which table and columns are read. A single SELECT sees one consistent state by
// itself, so no transaction is opened; an unknown id gives an empty value, not a failure.
template <class T>
Expected<std::optional<T>> row_by_id(const TerminalStorage& storage, const std::string& id) {
  return guarded([&]() -> std::optional<T> {
    auto db = connect(storage);
    Statement stmt(db.get(), select_from<T>() + " WHERE id = ?1 LIMIT 1");
    stmt.bind(1, id);
    if (!stmt.step()) return std::nullopt;
    return read_row<T>(stmt);
  });
}

}  // namespace

// A removed workspace has a separate record type, so an empty result here can be followed by
// load_removed_workspace to learn whether the id was once known.
Expected<std::optional<PersistedWorkspaceRef>> load_workspace_ref_by_id(const TerminalStorage& storage,
                                                                        const std::string& workspace_id) {
  return row_by_id<PersistedWorkspaceRef>(storage, workspace_id);
}

Expected<std::optional<RemovedWorkspace>> load_removed_workspace(const TerminalStorage& storage,
                                                                 const std::string& workspace_id) {
  return row_by_id<RemovedWorkspace>(storage, workspace_id);
}

Expected<std::vector<PersistedWorkspaceRef>> load_workspace_refs(const TerminalStorage& storage) {
  return guarded([&] {
    auto db = connect(storage);
    // The same order as in the full state, so both list the workspaces alike.
    Statement stmt(db.get(), select_from<PersistedWorkspaceRef>() + " ORDER BY workspace_order ASC");
    return read_rows<PersistedWorkspaceRef>(stmt);
  });
}

}  // namespace quarrow::storage
