/*
 * Settles a waiting Gemini permission request with the user's decision and keeps the set of
 * auto-approved tabs, both under the one mutex.
 */
#include "runtimes/gemini_approvals.hpp"

namespace quarrow::runtimes {

Expected<bool> answer_gemini_approval(PoisonMutex<GeminiApprovals>& approvals, const std::string& request_id,
                                      chat::ApprovalDecision decision) {
  return approvals.with([&](GeminiApprovals& value) {
    const auto found = value.pending.find(request_id);
    // An id that is unknown or already answered gives false, not an error.
    if (found == value.pending.end()) return false;
    if (decision == chat::ApprovalDecision::AllowAlways)
      value.auto_approval_tabs.insert(found->second.terminal_tab_id);
    found->second.channel->decide(decision);
    // Erased last: the tab id and the channel above are read through `found`, which this
    // invalidates.
    value.pending.erase(found);
    return true;
  });
}

Status set_gemini_tab_auto_approval(PoisonMutex<GeminiApprovals>& approvals,
                                    const std::string& terminal_tab_id, bool automatic) {
  // Requests already in `pending` stay there undecided; only the set changes.
  auto changed = approvals.with([&](GeminiApprovals& value) {
    if (automatic)
      value.auto_approval_tabs.insert(terminal_tab_id);
    else
      value.auto_approval_tabs.erase(terminal_tab_id);
  });
  if (!changed) return Error{changed.error()};
  return {};
}

}  // namespace quarrow::runtimes
