#pragma once
// The CLI turns of the rounds that run, held by their run: a cancel or a
// deletion of the run ends them with their whole trees before it answers,
// and a round of a run that was ended starts its turn ended. The program's
// stop interrupts them as it always did.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include "platform/poison_mutex.hpp"
#include "process/active_turns.hpp"

namespace quarrow::automation {

// How long a cancel or a deletion waits for the trees it ends.
inline constexpr std::chrono::milliseconds kRunTreesEndLimit{2000};

struct RunTurns {
  std::multimap<std::string, process::ActiveTurnPtr> turns;  // by run id
  std::set<std::string> ended;                               // runs whose turns end at once
};

struct RunEngineContext;

// The one way a round makes its CLI turn (a goal round, a step of a round's
// orchestration, the judge): held under its run while it lives.
class HeldRoundTurn {
 public:
  HeldRoundTurn(const RunEngineContext& context, std::string run_id, std::string terminal_tab_id,
                std::string message_id);
  ~HeldRoundTurn();
  HeldRoundTurn(const HeldRoundTurn&) = delete;
  HeldRoundTurn& operator=(const HeldRoundTurn&) = delete;

  const process::ActiveTurnPtr& turn() const { return turn_; }

 private:
  SharedPart<RunTurns> turns_;
  std::string run_id_;
  process::ActiveTurnPtr turn_;
  std::optional<std::stop_callback<std::function<void()>>> on_stop_;
};

// Ends every turn of the run with its tree and waits, at most `limit`, for
// their programs to be gone; later turns of the run are ended as they start.
// Gives how many turns it ended.
std::size_t end_run_turns(PoisonMutex<RunTurns>& turns, const std::string& run_id,
                          std::chrono::milliseconds limit);

// The run works again (started, resumed, restarted): its turns run.
void reopen_run_turns(PoisonMutex<RunTurns>& turns, const std::string& run_id);

}  // namespace quarrow::automation
