/*
 * Answers a round's approval asks from its goal rules: an ask that no rule pauses is allowed once,
 * another is denied, and the first pause text is kept for pause_text.
 */
#include "automation/internal/round_guard.hpp"

#include "automation/policy_pause.hpp"

namespace quarrow::automation {

std::shared_ptr<RoundGuard> RoundGuard::make(const AutomationGoalRuleConfig& rules) {
  return std::shared_ptr<RoundGuard>(new RoundGuard(rules));
}

runtimes::ApprovalAnswer RoundGuard::answer(const runtimes::ApprovalAsk& ask) {
  const auto pause = request_policy_pause(ask.command, ask.path, rules_);
  if (!pause) return {chat::ApprovalDecision::AllowOnce, false};
  (void)pause_text_.with([&](std::optional<std::string>& text) {
    // Later denials in the same round leave the first text standing.
    if (!text) text = *pause;
  });
  return {chat::ApprovalDecision::Deny, true};
}

runtimes::ApprovalDecider RoundGuard::decider() {
  // The closure shares ownership of the guard.
  return [guard = shared_from_this()](const runtimes::ApprovalAsk& ask) { return guard->answer(ask); };
}

std::optional<std::string> RoundGuard::pause_text() {
  auto text = pause_text_.with([](std::optional<std::string>& held) { return held; });
  return text ? *text : std::nullopt;
}

}  // namespace quarrow::automation
