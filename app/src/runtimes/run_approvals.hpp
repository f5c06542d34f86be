#pragma once
// Who answers a CLI run's permission requests. A run in a tab (a chat turn,
// an orchestration's steps and answer) asks the user there: each request
// waits on its card, and only what the user chose for the tab (its "for this
// tab" answers, Claude's rules) answers one without asking. An unattended
// run (an automation round, a workflow node) is answered by the rule the user
// set for it. Every run that can ask needs one, and only these make one,
// so a run cannot leave its requests to be answered by default.

#include <utility>

#include "core/app_store.hpp"
#include "runtimes/approval_registries.hpp"
#include "runtimes/gemini_approvals.hpp"

namespace quarrow::runtimes {

class RunApprovals {
 public:
  static RunApprovals in_tab(core::AppStore& store) {
    RunApprovals out;
    out.claude_rules_ = store.claude_approval_rules;
    // The turns area adds these at start; a store assembled without it gets them here.
    out.claude_pending_ = store.area_parts.add<PendingApprovals>();
    out.codex_ = {store.area_parts.add<CodexAutoApprovalTabs>(),
                  store.area_parts.add<CodexPendingApprovals>()};
    out.gemini_ = store.area_parts.add<GeminiApprovals>();
    return out;
  }

  // Asked in a tab whose answers are held apart from the store's (a stand-in
  // turn of a test).
  static RunApprovals in_own_tab() {
    RunApprovals out;
    out.claude_rules_ = make_part<core::ClaudeApprovalRules>();
    out.claude_pending_ = make_part<PendingApprovals>();
    out.gemini_ = make_part<GeminiApprovals>();
    return out;
  }

  // `rule` answers every request the run's mode leaves open; no rule denies them.
  static RunApprovals by_rule(ApprovalDecider rule) {
    // Its tab parts are never consulted while the rule answers.
    RunApprovals out = in_own_tab();
    out.rule_ = rule ? std::move(rule) : [](const ApprovalAsk&) { return ApprovalAnswer{}; };
    return out;
  }

  // Set for an unattended run only.
  const ApprovalDecider& rule() const { return rule_; }
  const SharedPart<core::ClaudeApprovalRules>& claude_rules() const { return claude_rules_; }
  const SharedPart<PendingApprovals>& claude_pending() const { return claude_pending_; }
  const CodexApprovalRegistries& codex() const { return codex_; }
  const SharedPart<GeminiApprovals>& gemini() const { return gemini_; }

 private:
  RunApprovals() = default;

  ApprovalDecider rule_;
  SharedPart<core::ClaudeApprovalRules> claude_rules_;
  SharedPart<PendingApprovals> claude_pending_;
  CodexApprovalRegistries codex_;
  SharedPart<GeminiApprovals> gemini_;
};

}  // namespace quarrow::runtimes
