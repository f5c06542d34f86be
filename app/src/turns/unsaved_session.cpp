#include "turns/unsaved_session.hpp"

#include "records/cli_facts.hpp"
#include "runtimes/lost_session.hpp"
#include "storage/task_kernel.hpp"
#include "storage/turn_records.hpp"

namespace quarrow::turns {

namespace {

// As far back as a tab's recorder reads its conversation.
constexpr std::uint32_t kTailMessages = 120;
// As many turns as the page carries at most.
constexpr std::size_t kCarriedTurns = 12;

bool names_a_session(const std::optional<records::AgentTransportSession>& session) {
  return session && session->thread_id && !session->thread_id->empty();
}

// The newest reply before this turn's is the CLI's own, with no note of its session since: a reply
// of another CLI went with a hand-over, and a note without an exit code (the session restarted
// on the user's word) began anew on purpose.
bool left_its_session_unsaved(const std::vector<chat::PersistedChatMessage>& messages,
                              const chat::ChatPromptRequest& request) {
  for (auto m = messages.rbegin(); m != messages.rend(); ++m) {
    if (m->id == request.assistant_message_id) continue;
    if (m->role == "assistant") return m->cli_id == request.cli_id;
    if (m->role == "system" && m->cli_id == request.cli_id && !m->exit_code) return false;
  }
  return false;
}

}  // namespace

Status carry_unsaved_session(const storage::TerminalStorage& storage, const chat::ChatPromptRequest& request,
                             runtimes::TurnRequest& turn) {
  if (names_a_session(request.transport_session)) return {};
  auto tail = storage::load_conversation_tail(storage, request.terminal_tab_id, kTailMessages);
  if (!tail) return Error{tail.error()};
  if (!*tail) return {};
  const auto& messages = (*tail)->messages;
  if (!left_its_session_unsaved(messages, request)) return {};
  std::vector<chat::ChatContextTurn> turns = request.recent_turns;
  if (turns.empty()) {
    for (const auto& t : storage::build_chat_context_turns(messages, request.cli_id))
      turns.push_back(storage::to_context_turn(t));
    if (turns.size() > kCarriedTurns) turns.erase(turns.begin(), turns.end() - kCarriedTurns);
  }
  const auto* facts = records::find_cli_facts(request.cli_id);
  const std::string name = facts ? std::string(facts->name) : request.cli_id;
  runtimes::FreshSession fresh = runtimes::fresh_session_after(
      name, "之前的一轮在 " + name + " 保存会话之前就结束了", turn.prompt, turns);
  turn.prompt = std::move(fresh.prompt);
  turn.leading_blocks.insert(turn.leading_blocks.begin(), std::move(fresh.notice));
  return {};
}

}  // namespace quarrow::turns
