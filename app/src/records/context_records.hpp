#pragma once
// The conversation memory (context.json): per agent its recent turns and a
// running token estimate, one cross-agent list of turns, and the two limits.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::records {

struct ConversationTurn {
  std::string id;
  std::string agent_id;
  std::string timestamp;
  std::string user_prompt;
  std::string composed_prompt;
  std::string raw_output;
  std::string output_summary;
  std::uint64_t duration_ms = 0;
  std::optional<std::int32_t> exit_code;
  bool write_mode = false;

  bool operator==(const ConversationTurn&) const = default;
};

struct AgentContext {
  std::string agent_id;
  std::vector<ConversationTurn> conversation_history;
  std::uint64_t total_token_estimate = 0;

  bool operator==(const AgentContext&) const = default;
};

struct ContextStore {
  std::map<std::string, AgentContext> agents;  // written in ascending key order
  std::vector<ConversationTurn> conversation_history;
  std::uint64_t max_turns_per_agent = 50;
  std::uint64_t max_output_chars_per_turn = 100000;

  bool operator==(const ContextStore&) const = default;
};

template <>
struct Record<ConversationTurn> {
  static constexpr std::string_view name = "ConversationTurn";
  static constexpr auto fields() {
    using T = ConversationTurn;
    return FieldList{field("id", &T::id),
                     field("agentId", &T::agent_id),
                     field("timestamp", &T::timestamp),
                     field("userPrompt", &T::user_prompt),
                     field("composedPrompt", &T::composed_prompt),
                     field("rawOutput", &T::raw_output),
                     field("outputSummary", &T::output_summary),
                     field("durationMs", &T::duration_ms),
                     field("exitCode", &T::exit_code),
                     field("writeMode", &T::write_mode)};
  }
};

template <>
struct Record<AgentContext> {
  static constexpr std::string_view name = "AgentContext";
  static constexpr auto fields() {
    using A = AgentContext;
    return FieldList{field("agentId", &A::agent_id), field("conversationHistory", &A::conversation_history),
                     field_as<UsizeCodec>("totalTokenEstimate", &A::total_token_estimate)};
  }
};

template <>
struct Record<ContextStore> {
  static constexpr std::string_view name = "ContextStore";
  static constexpr auto fields() {
    using S = ContextStore;
    return FieldList{field("agents", &S::agents),
                     field("conversationHistory", &S::conversation_history, use_default),
                     field_as<UsizeCodec>("maxTurnsPerAgent", &S::max_turns_per_agent),
                     field_as<UsizeCodec>("maxOutputCharsPerTurn", &S::max_output_chars_per_turn)};
  }
};

// context.json text (only white space may follow the record).
Expected<ContextStore> deserialize_context_store_from_json_text(std::string_view text);

// A deep copy of the agent map.
std::map<std::string, AgentContext> clone_agent_context_map(
    const std::map<std::string, AgentContext>& agents);

// Appends a turn and drops the oldest turns beyond `limit` (0 keeps none).
void append_bounded_turn(std::vector<ConversationTurn>& history, ConversationTurn turn, std::uint64_t limit);

// The token estimate a reply adds: its length in bytes divided by 4.
std::uint64_t token_estimate_of(const std::string& raw_output);

// Records a turn in an agent's history, bounded by the store's limit, and adds
// its estimate (saturating) when `count_tokens`. With `create_agent` a missing
// agent gets its entry first; otherwise an agent without entry is left alone.
// Returns whether the turn went into an agent history.
bool record_agent_turn(ContextStore& store, const ConversationTurn& turn, bool create_agent,
                       bool count_tokens);

// Records a turn in the store's cross-agent list, bounded by the same limit.
void record_shared_turn(ContextStore& store, const ConversationTurn& turn);

}  // namespace quarrow::records
