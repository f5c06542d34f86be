/*
 * Keeps the live turns of each run in a shared registry, so that a run can be ended from outside
 * its rounds. A HeldRoundTurn enters its turn when built and takes it out when destroyed.
 * end_run_turns marks the run as ended and copies its turns under the lock, then ends them and
 * waits without it. The mark stays until reopen_run_turns, and a round that registers meanwhile
 * has its turn ended at once.
 */
#include "automation/internal/round_turns.hpp"

#include <thread>
#include <vector>

#include "automation/run_context.hpp"

namespace quarrow::automation {

HeldRoundTurn::HeldRoundTurn(const RunEngineContext& context, std::string run_id, std::string terminal_tab_id,
                             std::string message_id)
    : turns_(context.run_turns),
      run_id_(std::move(run_id)),
      turn_(std::make_shared<process::ActiveTurn>(std::move(terminal_tab_id), std::move(message_id))) {
  if (turns_) {
    if (auto held = turns_->lock()) {
      (*held)->turns.emplace(run_id_, turn_);
      // Adding the turn and reading the mark share one lock with end_run_turns: a turn is either
      // in the copy made there or meets the mark here.
      if ((*held)->ended.count(run_id_)) (void)process::end_active_turn(*turn_);
    }
  }
  // The program's stop: interrupted, and the run left as it stands for the restart.
  on_stop_.emplace(context.stop, std::function<void()>([turn = turn_] {
                     turn->interrupt_requested.store(true);
                     (void)process::interrupt_active_turn(*turn);
                   }));
}

HeldRoundTurn::~HeldRoundTurn() {
  on_stop_.reset();
  if (!turns_) return;
  auto held = turns_->lock();
  if (!held) return;
  auto& turns = (*held)->turns;
  // A run id can have several entries, so the pointer picks the one to erase.
  for (auto [it, end] = turns.equal_range(run_id_); it != end; ++it)
    if (it->second == turn_) {
      turns.erase(it);
      break;
    }
}

namespace {

bool still_held(PoisonMutex<RunTurns>& registry, const std::string& run_id,
                const process::ActiveTurnPtr& turn) {
  auto held = registry.lock();
  if (!held) return false;
  for (auto [it, end] = (*held)->turns.equal_range(run_id); it != end; ++it)
    if (it->second == turn) return true;
  return false;
}

}  // namespace

std::size_t end_run_turns(PoisonMutex<RunTurns>& registry, const std::string& run_id,
                          std::chrono::milliseconds limit) {
  std::vector<process::ActiveTurnPtr> running;
  {
    auto held = registry.lock();
    // Without the lock nothing is marked or ended, and the answer is 0.
    if (!held) return 0;
    (*held)->ended.insert(run_id);
    for (auto [it, end] = (*held)->turns.equal_range(run_id); it != end; ++it) running.push_back(it->second);
  }
  // No lock is held while the trees end: their rounds unregister meanwhile. A
  // turn whose CLI is still starting is ended once it is attached (or its
  // round ends first); it is waited for here, within the limit, all the same.
  const auto until = std::chrono::steady_clock::now() + limit;
  std::vector<process::ProcessHandlePtr> ended;
  std::vector<process::ActiveTurnPtr> starting;
  for (const auto& turn : running) {
    if (auto process = process::end_active_turn(*turn))
      ended.push_back(std::move(process));
    else
      starting.push_back(turn);
  }
  while (!starting.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::erase_if(starting, [&](const process::ActiveTurnPtr& turn) {
      if (auto process = process::end_active_turn(*turn)) {
        ended.push_back(std::move(process));
        return true;
      }
      // A turn already unregistered by its round is dropped; otherwise the loop would poll it
      // until the deadline.
      return !still_held(registry, run_id, turn);
    });
  }
  // Both waits share one deadline: with a limit of 2000 ms and 600 ms spent on starting turns,
  // about 1400 ms remain for all the exits together.
  for (const auto& process : ended) (void)process->wait_exit_until(until);
  // Counts the turns found at the start, including any still unfinished at the deadline.
  return running.size();
}

void reopen_run_turns(PoisonMutex<RunTurns>& registry, const std::string& run_id) {
  if (auto held = registry.lock()) (*held)->ended.erase(run_id);
}

}  // namespace quarrow::automation
