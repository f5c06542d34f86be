#pragma once
// The common end of a chat or orchestration turn: the turn in the
// conversation memory (context.json) and the application state pushed after
// a git refresh. Each step skips itself when its lock is poisoned and drops
// its write and emit errors.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/event_sink.hpp"
#include "platform/poison_mutex.hpp"
#include "records/app_state_records.hpp"
#include "records/context_records.hpp"

namespace quarrow::turns {

struct TurnRecord {
  std::string agent_id;
  std::string user_prompt;
  std::string composed_prompt;
  std::string raw_output;
  std::uint64_t duration_ms = 0;
  std::optional<std::int32_t> exit_code;
  bool write_mode = false;
};

// Adds the turn to the agent's history (only an agent the store knows) and to
// the store's own, both bounded, then saves the store.
void record_conversation_turn(PoisonMutex<records::ContextStore>& store, const TurnRecord& record);

// Refreshes the workspace's git facts, saves session.json and emits "app-state".
void publish_state_after_turn(PoisonMutex<records::AppStateDto>& state, EventSink* app);

}  // namespace quarrow::turns
