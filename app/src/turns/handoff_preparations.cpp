/*
 * Shares one preparation's answer between threads: the runner settles it, and callers of wait
 * block until it is there. mutex_ guards result_ and cancelled_. A cancel only marks the
 * preparation and interrupts its run; waiters wake when the runner then calls settle.
 */
#include "turns/handoff_preparations.hpp"

namespace quarrow::turns {

HandoffPreparation::HandoffPreparation(std::string terminal_tab_id, std::string from_cli, std::string to_cli)
    : from_cli_(std::move(from_cli)),
      to_cli_(std::move(to_cli)),
      run_(std::make_shared<process::ActiveTurn>(std::move(terminal_tab_id), "handoff", from_cli_)) {}

bool HandoffPreparation::cancel() {
  {
    std::lock_guard lock(mutex_);
    if (result_ || cancelled_) return false;
    cancelled_ = true;
  }
  // Ends the run's tree at once, or as soon as the run has started it.
  run_->interrupt_requested.store(true);
  (void)process::interrupt_active_turn(*run_);
  return true;
}

void HandoffPreparation::settle(Expected<chat::CliHandoffResult> result) {
  {
    std::lock_guard lock(mutex_);
    if (result_) return;
    // A cancel that came first wins even over a finished summary, which is dropped.
    result_ = cancelled_ ? Expected<chat::CliHandoffResult>(Error{kHandoffCancelled}) : std::move(result);
  }
  settled_cv_.notify_all();
}

Expected<chat::CliHandoffResult> HandoffPreparation::wait() {
  std::unique_lock lock(mutex_);
  settled_cv_.wait(lock, [&] { return result_.has_value(); });
  // Returns a copy, as several waiters may read it.
  return *result_;
}

bool HandoffPreparation::settled() {
  std::lock_guard lock(mutex_);
  return result_.has_value();
}

}  // namespace quarrow::turns
