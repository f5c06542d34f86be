#pragma once
// The main view's agent prompt jobs: `submit_prompt` and `request_review`
// check the lane, record that the job began, and start one worker that runs
// the lane's CLI once with the job prompt as one argument; the worker records
// the exchange in the conversation memory and the outcome in the state.

#include <cstdint>
#include <stop_token>
#include <string>

#include "chat/chat_requests.hpp"
#include "core/app_store.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "process/child_process.hpp"

namespace quarrow::runtimes {

struct AgentPromptJob {
  EventSinkPtr app;
  process::LaunchSpec command;  // the lane's CLI with its one-shot arguments, on its target
  std::string agent_id;
  std::string user_prompt;
  std::string composed_prompt;
  std::string agent_label;
  SharedPart<records::AppStateDto> app_state;
  SharedPart<records::ContextStore> context_store;
  std::uint64_t process_timeout_ms = 0;
  bool write_mode = false;
  bool review = false;
};

// Runs the job to its end (or its time limit, or a stop request, which ends
// the CLI), records the turn in context.json, the outcome in the state, and
// publishes the state.
void agent_prompt_job_worker(std::stop_token stop, AgentPromptJob job);

// Both answer the job's "job-" id once its worker runs.
Expected<std::string> submit_prompt(EventSinkPtr app, core::AppStore& store,
                                    const chat::AgentPromptRequest& request);
Expected<std::string> request_review(EventSinkPtr app, core::AppStore& store, const std::string& agent_id);

}  // namespace quarrow::runtimes
