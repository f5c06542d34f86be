#pragma once
// Gemini permission requests that wait for the user, and the tabs whose
// requests are answered without asking. Request ids are "<message id>:<JSON
// id>", since the CLI numbers its requests per process.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "chat/chat_requests.hpp"
#include "platform/expected.hpp"
#include "platform/poison_mutex.hpp"
#include "runtimes/claude_stream_events.hpp"

namespace quarrow::runtimes {

struct PendingGeminiApproval {
  std::shared_ptr<ApprovalChannel> channel;
  std::string terminal_tab_id;
};

struct GeminiApprovals {
  std::map<std::string, PendingGeminiApproval> pending;
  std::set<std::string> auto_approval_tabs;
};

// Hands the decision to the waiting request; an "allow always" also puts the
// tab into automatic approval. False when no request waits under that id.
Expected<bool> answer_gemini_approval(PoisonMutex<GeminiApprovals>& approvals, const std::string& request_id,
                                      chat::ApprovalDecision decision);

// Puts the tab into automatic approval or takes it out.
Status set_gemini_tab_auto_approval(PoisonMutex<GeminiApprovals>& approvals,
                                    const std::string& terminal_tab_id, bool automatic);

}  // namespace quarrow::runtimes
