#pragma once
// The engine's answers to a round's permission requests, given in place of a
// person: a command or a file read that an enabled pause switch guards is
// denied and ends the round's turn, and the guard keeps that switch's pause
// text for the run engine; every other request is allowed. One guard serves one round, the
// steps of an "auto" round included.

#include <memory>
#include <optional>
#include <string>

#include "automation/rule_profile.hpp"
#include "platform/poison_mutex.hpp"
#include "runtimes/approval_registries.hpp"

namespace quarrow::automation {

class RoundGuard : public std::enable_shared_from_this<RoundGuard> {
 public:
  static std::shared_ptr<RoundGuard> make(const AutomationGoalRuleConfig& rules);

  runtimes::ApprovalAnswer answer(const runtimes::ApprovalAsk& ask);
  // What the CLI drivers call; it keeps the guard alive.
  runtimes::ApprovalDecider decider();
  // The pause text of the first command denied; none while nothing was.
  std::optional<std::string> pause_text();

 private:
  explicit RoundGuard(const AutomationGoalRuleConfig& rules) : rules_(rules) {}
  const AutomationGoalRuleConfig rules_;
  PoisonMutex<std::optional<std::string>> pause_text_;
};

}  // namespace quarrow::automation
