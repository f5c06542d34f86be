/*
 * Takes a tab's waiting prompt out of storage, builds a request from the tab's current settings,
 * stores the user's message and an empty reply, and starts the turn. Once the prompt is taken,
 * each path that does not start a turn tries to put it back and tells the pages. The messages are
 * stored before the start, since the request names the stored reply by its id, and a refused start
 * deletes them again. Only a refusal caused by a running turn leads to another attempt.
 */
#include "turns/queued_turn.hpp"

#include "platform/time_text.hpp"
#include "process/active_turns.hpp"
#include "runtimes/cli_driver.hpp"
#include "storage/message_store.hpp"
#include "storage/page_state_store.hpp"
#include "storage/store_answers.hpp"
#include "storage/turn_records.hpp"
#include "turns/chat_turn_start.hpp"
#include "turns/prompt_queue.hpp"
#include "turns/recorded_reply.hpp"

namespace quarrow::turns {

namespace {

bool tab_is_open(core::AppStore& store, const std::string& tab) {
  auto page = storage::load_page_state(store.storage);
  // Page state that cannot be read counts as a closed tab, so the prompt stays in the queue
  // untouched.
  if (!page) return false;
  for (const auto& t : page->state.terminal_tabs)
    if (t.id == tab) return true;
  return false;
}

bool tab_runs_a_turn(core::AppStore& store, const std::string& tab) {
  for (const auto& turn : process::list_active_turns(*store.active_turns))
    if (turn->terminal_tab_id == tab) return true;
  return false;
}

// The whitespace runs made one space, cut at `limit` characters with "...".
std::string flat_cut(const std::string& text, std::size_t limit) {
  std::string flat;
  bool space = false;
  for (unsigned char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      // A space is only noted here and written when another character follows, so the result has
      // none at either end.
      space = !flat.empty();
      continue;
    }
    if (space) flat += ' ';
    space = false;
    flat += static_cast<char>(c);
  }
  std::size_t chars = 0;
  for (std::size_t i = 0; i < flat.size(); ++i) {
    // Continuation bytes are not counted, so the limit is in characters and the cut falls before a
    // whole one. With limit 3, "ab cd" is cut before "c", loses its trailing space and gives
    // "ab..."; a text of exactly `limit` characters comes back whole, and the dots come on top of
    // the limit.
    if ((static_cast<unsigned char>(flat[i]) & 0xC0) == 0x80) continue;
    if (chars++ == limit) {
      std::string cut = flat.substr(0, i);
      while (!cut.empty() && cut.back() == ' ') cut.pop_back();
      return cut + "...";
    }
  }
  return flat;
}

// Why a prompt cannot run now; an empty text means there is no reason to show.
struct Refusal {
  std::string text;
};

// The request a page's send would make for the prompt, from the tab and its
// workspace as they are stored now.
std::variant<chat::ChatPromptRequest, Refusal> request_for(core::AppStore& store,
                                                           const storage::QueuedChatMessage& queued) {
  // Loaded afresh, since the tab may have changed or closed after the caller's open check.
  auto page = storage::load_page_state(store.storage);
  if (!page) return Refusal{page.error()};
  const auto& tabs = page->state.terminal_tabs;
  auto tab =
      std::find_if(tabs.begin(), tabs.end(), [&](const auto& t) { return t.id == queued.terminal_tab_id; });
  if (tab == tabs.end()) return Refusal{};  // closed: kept for an undo
  const auto& workspaces = page->state.workspaces;
  auto workspace = std::find_if(workspaces.begin(), workspaces.end(),
                                [&](const auto& w) { return w.id == tab->workspace_id; });
  if (workspace == workspaces.end()) return Refusal{"它所在的项目已删除。"};
  // A hand-over that is preparing, ready or failed holds the prompt back; with another status, or
  // no hand-over, it goes on.
  if (tab->handoff && (tab->handoff->status == "preparing" || tab->handoff->status == "ready"))
    return Refusal{tab->handoff->status == "preparing" ? "Handoff context is still being prepared."
                                                       : "交接摘要已就绪，请在页面中发送这条提示词。"};
  if (tab->handoff && tab->handoff->status == "failed")
    return Refusal{"Handoff preparation failed. Dismiss it or switch CLI to retry."};
  // The prompt's own CLI comes first, then the tab's selected one, then the workspace's active
  // agent. An id without a driver is refused here, before a message is stored.
  std::string cli = queued.cli_id.empty() ? tab->selected_cli : queued.cli_id;
  // An orchestrated prompt is the page's to run: its plan card and steps are the page's records.
  if (cli == "auto") return Refusal{"自动编排的提示词不能在排队后自动运行，请在页面中发送。"};
  if (cli.empty()) cli = workspace->active_agent;
  if (!runtimes::find_cli_driver(cli)) return Refusal{"Unknown agent"};

  chat::ChatPromptRequest request;
  request.cli_id = cli;
  request.terminal_tab_id = tab->id;
  request.workspace_id = workspace->id;
  // `text` stands in when no separate `prompt` was queued, and turn_messages does the same for
  // `content`, so what the CLI gets and what the message shows may differ.
  request.prompt = queued.prompt.value_or(queued.text);
  request.project_root = workspace->root_path;
  request.project_name = workspace->name;
  request.recent_turns = queued.recent_turns;
  // Write mode is always the opposite of plan mode.
  request.write_mode = !tab->plan_mode;
  request.plan_mode = tab->plan_mode;
  request.fast_mode = tab->fast_mode;
  request.effort_level = tab->effort_level;
  // Overrides and sessions are kept per CLI and looked up by the chosen one, so a prompt queued
  // for a CLI other than the tab's selected one gets that CLI's own settings.
  if (auto m = tab->model_overrides.find(cli); m != tab->model_overrides.end())
    request.model_override = m->second;
  if (auto p = tab->permission_overrides.find(cli); p != tab->permission_overrides.end())
    request.permission_override = p->second;
  std::vector<std::string> images;
  for (const auto& a : queued.attachments)
    if (a.kind == "image") images.push_back(a.source);
  // Left unset when there are no images. Attachments of other kinds are not in this list but stay
  // on the user's message.
  if (!images.empty()) request.image_attachments = std::move(images);
  if (auto s = tab->transport_sessions.find(cli); s != tab->transport_sessions.end())
    request.transport_session = s->second;
  return request;
}

// The user's message and the streaming reply, as a page's send adds them.
std::vector<chat::PersistedChatMessage> turn_messages(const storage::QueuedChatMessage& queued,
                                                      const chat::ChatPromptRequest& request) {
  const std::string now = now_iso_utc_millis();
  const auto* driver = runtimes::find_cli_driver(request.cli_id);
  // The session's kind comes first; a missing or empty one falls back to the driver's.
  std::string kind = request.transport_session ? request.transport_session->kind : std::string();
  if (kind.empty() && driver) kind = std::string(driver->transport_kind);
  chat::PersistedChatMessage user;
  user.id = page_message_id();
  user.role = "user";
  user.cli_id = request.cli_id;
  user.selected_agent = queued.selected_agent;
  user.timestamp = now;
  user.content = queued.content.value_or(queued.text);
  user.raw_content = request.prompt;
  user.transport_kind = kind;
  user.attachments = queued.attachments;
  chat::PersistedChatMessage reply;
  reply.id = page_message_id();
  reply.role = "assistant";
  reply.cli_id = request.cli_id;
  reply.timestamp = now;
  reply.raw_content = "";
  reply.content_format = "plain";
  reply.transport_kind = kind;
  reply.is_streaming = true;
  // The reply must stay last: run_queued_prompt takes the id for the request from `back()`.
  return {std::move(user), std::move(reply)};
}

Status store_messages(core::AppStore& store, const chat::ChatPromptRequest& request,
                      const std::vector<chat::PersistedChatMessage>& messages) {
  // Wanted only for the session's own fields, hence a single message, which is cleared below so
  // that the seed carries just the new pair.
  auto tail = storage::load_conversation_tail(store.storage, request.terminal_tab_id, 1);
  if (!tail) return Error{tail.error()};
  storage::MessageSessionSeed seed;
  seed.terminal_tab_id = request.terminal_tab_id;
  if (*tail) {
    seed.session = std::move(**tail);
    seed.session.messages.clear();
  } else {
    // A tab without a conversation gets a session id derived from its own id.
    seed.session.id = "session-" + request.terminal_tab_id;
    seed.session.terminal_tab_id = request.terminal_tab_id;
    seed.session.workspace_id = request.workspace_id;
    seed.session.project_root = request.project_root;
    seed.session.project_name = request.project_name;
    seed.session.created_at = messages.front().timestamp;
  }
  seed.session.updated_at = messages.front().timestamp;
  seed.messages = messages;
  return storage::append_message_seeds(store.storage, {std::move(seed)});
}

void drop_messages(core::AppStore& store, const std::string& tab,
                   const std::vector<chat::PersistedChatMessage>& messages) {
  // The turn did not start: its two messages go again, as the queue keeps the prompt. One the
  // store keeps shows once more beside the queued prompt, and the refusal is named.
  for (const auto& m : messages)
    storage::logged_refusal("the unstarted turn's message " + m.id + " removal",
                            storage::delete_chat_message_record(store.storage, {tab, m.id}));
}

// Back to the queue, as it was, with the reason (none for a closed tab).
void give_back(const EventSinkPtr& pages, core::AppStore& store, const storage::QueuedChatMessage& queued,
               std::optional<std::string> reason) {
  // A storage error and a taken place are handled alike: the given reason gives way to one that
  // carries the prompt's text, because the event's `queued` is then empty.
  auto back = storage::queue_chat_message(store.storage, queued);
  if (!back || !*back) {
    // Another prompt took the tab's place meanwhile: this one is said, not dropped.
    reason = "排队的提示词未能放回队列：" + queued.text;
  }
  if (pages)
    pages->emit(kChatQueueEvent.name,
                records::to_json_compact(ChatQueueChange{queued.terminal_tab_id,
                                                         back && *back ? std::optional(queued) : std::nullopt,
                                                         std::move(reason)}));
}

}  // namespace

chat::ChatContextTurn recent_turn_of(std::string cli_id, const std::string& user_prompt,
                                     const std::string& reply, std::optional<std::int32_t> exit_code,
                                     std::string timestamp) {
  // A turn without an exit code does not count as failed. A failed reply gets half the room, with
  // its mark on top: exit code 2 gives "[FAILED exit=2] " and then up to 1500 characters, plus
  // dots if cut.
  const bool failed = exit_code && *exit_code != 0;
  std::string cut = failed ? "[FAILED exit=" + std::to_string(*exit_code) + "] " + flat_cut(reply, 1500)
                           : flat_cut(reply, 3000);
  return {std::move(cli_id), user_prompt, std::move(cut), std::move(timestamp)};
}

void run_queued_prompt(const EventSinkPtr& pages, core::AppStore& store, const std::string& terminal_tab_id,
                       const std::optional<chat::ChatContextTurn>& ended) {
  // A refused start (another turn took the tab meanwhile) is tried again
  // once that turn is over, so a prompt never waits behind a free tab.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A closed tab keeps its prompt for an undo.
    if (tab_runs_a_turn(store, terminal_tab_id) || !tab_is_open(store, terminal_tab_id)) return;
    // From here on the prompt is out of the queue, so a path that leaves without a started turn
    // must call give_back first.
    auto taken = storage::take_next_queued_chat_message(store.storage, terminal_tab_id);
    if (!taken || !*taken) return;
    storage::QueuedChatMessage queued = std::move(**taken);
    if (pages)
      pages->emit(kChatQueueEvent.name,
                  records::to_json_compact(ChatQueueChange{terminal_tab_id, std::nullopt, std::nullopt}));
    auto planned = request_for(store, queued);
    if (auto* refused = std::get_if<Refusal>(&planned)) {
      give_back(pages, store, queued,
                refused->text.empty() ? std::nullopt : std::optional<std::string>(refused->text));
      return;
    }
    auto request = std::get<chat::ChatPromptRequest>(std::move(planned));
    // Added only if the newest recent turn has a different prompt, so the ended turn does not
    // appear twice: turns A with B ended become A, B, while A, B stay as they are.
    if (ended &&
        (request.recent_turns.empty() || request.recent_turns.back().user_prompt != ended->user_prompt))
      request.recent_turns.push_back(*ended);
    auto messages = turn_messages(queued, request);
    request.assistant_message_id = messages.back().id;
    if (auto stored = store_messages(store, request, messages); !stored) {
      give_back(pages, store, queued, stored.error());
      return;
    }
    auto started = send_chat_message(pages, store, request);
    if (started) return;
    drop_messages(store, terminal_tab_id, messages);
    // Busy is known only by the kTabTurnRunning text inside the error; a start that worded it
    // otherwise would be taken as a final refusal.
    const bool busy = started.error().find(process::kTabTurnRunning) != std::string::npos;
    give_back(pages, store, queued, busy ? std::nullopt : std::optional<std::string>(started.error()));
    // After a busy refusal the top of the loop looks at the tab again and returns if the turn
    // still runs, leaving the prompt queued without a reason.
    if (!busy) return;
  }
}

}  // namespace quarrow::turns
