/*
 * Keeps conversation histories bounded: a recorded turn is appended to an agent's list or to the
 * shared list, and the oldest entries then fall off the front. Both lists take their limit from
 * the same store field. The two record functions work independently, so a caller that wants a turn
 * in both places calls both.
 */
#include "records/context_records.hpp"
#include "platform/saturating_sum.hpp"

#include <limits>

namespace quarrow::records {

Expected<ContextStore> deserialize_context_store_from_json_text(std::string_view text) {
  return read_json_text<ContextStore>(text);
}

std::map<std::string, AgentContext> clone_agent_context_map(
    const std::map<std::string, AgentContext>& agents) {
  return agents;
}

void append_bounded_turn(std::vector<ConversationTurn>& history, ConversationTurn turn, std::uint64_t limit) {
  history.push_back(std::move(turn));
  if (history.size() > limit) {
    // With a limit of 3 and 5 turns held, excess is 2 and the two at the front go; a limit of 0
    // empties the list.
    const auto excess = history.size() - static_cast<std::size_t>(limit);
    history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(excess));
  }
}

std::uint64_t token_estimate_of(const std::string& raw_output) { return raw_output.size() / 4; }

bool record_agent_turn(ContextStore& store, const ConversationTurn& turn, bool create_agent,
                       bool count_tokens) {
  auto it = store.agents.find(turn.agent_id);
  if (it == store.agents.end()) {
    if (!create_agent) return false;
    AgentContext fresh;
    fresh.agent_id = turn.agent_id;
    it = store.agents.emplace(turn.agent_id, std::move(fresh)).first;
  }
  AgentContext& agent = it->second;
  append_bounded_turn(agent.conversation_history, turn, store.max_turns_per_agent);
  if (count_tokens) {
    add_saturating(agent.total_token_estimate, token_estimate_of(turn.raw_output));
  }
  return true;
}

void record_shared_turn(ContextStore& store, const ConversationTurn& turn) {
  append_bounded_turn(store.conversation_history, turn, store.max_turns_per_agent);
}

}  // namespace quarrow::records
