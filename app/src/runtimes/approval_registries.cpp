/*
 * Passes one decision from the answering thread to the waiting one, and stops a turn whose answer
 * asks for it.
 */
#include "runtimes/approval_registries.hpp"

#include <chrono>

namespace quarrow::runtimes {

bool ApprovalChannel::decide(chat::ApprovalDecision decision) {
  std::lock_guard lock(mutex_);
  if (decision_ || closed_) return false;
  decision_ = decision;
  changed_.notify_all();
  return true;
}

void ApprovalChannel::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

chat::ApprovalDecision ApprovalChannel::wait(const std::function<bool()>& give_up, int poll_ms) {
  std::unique_lock lock(mutex_);
  while (!decision_ && !closed_) {
    // Called with the mutex held, so `give_up` must not call back into this channel.
    if (give_up && give_up()) break;
    changed_.wait_for(lock, std::chrono::milliseconds(poll_ms));
  }
  // Set under the same lock, so no decision can slip in after the result is chosen.
  closed_ = true;
  return decision_.value_or(chat::ApprovalDecision::Deny);
}

void end_turn_after_answer(const ApprovalAnswer& answer, process::ActiveTurn* turn) {
  if (!answer.end_turn || !turn) return;
  turn->interrupt_requested.store(true);
  (void)process::interrupt_active_turn(*turn);
}

}  // namespace quarrow::runtimes
