#pragma once
// The page's command that starts an auto-orchestration turn: registered like
// a chat turn (so the stop button reaches it), then run on its own worker.

#include <string>

#include "core/app_store.hpp"
#include "orchestration/orchestration_request.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"

namespace quarrow::orchestration {

// Orchestration runs its CLIs on this machine only: a workspace on an SSH host
// is refused with this before any of them starts (here and in automation's
// auto rounds).
inline constexpr const char* kOrchestrationLocalOnly = "自动编排只能在本地工作区运行。";

// Answers the assistant message id once the worker runs. The CLIs run on
// this machine, so a workspace on an SSH host is refused first.
Expected<std::string> run_auto_orchestration(EventSinkPtr app, core::AppStore& store,
                                             const AutoOrchestrationRequest& request);

}  // namespace quarrow::orchestration
