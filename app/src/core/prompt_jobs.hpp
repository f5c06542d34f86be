#pragma once
// The main view's prompt jobs up to the CLI's command line: the copies a job
// takes of the state, the conversation memory, the settings and the in-app
// command session, its checks, its write flag and the prompt it sends. The
// command that starts the job (with the CLI's command line) sits above the
// core, in the runtimes.

#include <cstdint>
#include <string>

#include "core/app_store.hpp"
#include "platform/expected.hpp"
#include "records/app_state_records.hpp"
#include "records/context_records.hpp"

namespace quarrow::core {

struct PromptJobPlan {
  std::string agent_id;
  std::string agent_label;
  std::string program;  // the lane's detected CLI
  std::string project_root;
  std::string user_prompt;
  std::string composed_prompt;
  bool write_mode = false;  // the lane is the current writer and the job is no review
  bool review = false;
  std::uint64_t process_timeout_ms = 0;
  AcpSession overrides;
};

// The job prompt: a header naming the project and the lane's role, the lane's
// last five turns, the workspace counters, then the user's prompt unchanged.
std::string compose_agent_prompt(const records::AppStateDto& state, const records::ContextStore& context,
                                 const std::string& agent_id, const std::string& user_prompt);

// The prompt of a review by `agent_id`.
std::string build_review_prompt(const records::AppStateDto& state, const std::string& agent_id);

// Takes each lock in turn (state, memory, settings, session), never two at once.
// Fails with "Unknown agent", with the lane's label and " is not available on
// this machine", or on a poisoned lock; changes nothing.
Expected<PromptJobPlan> plan_prompt_job(AppStore& store, const std::string& agent_id,
                                        const std::string& user_prompt, bool review);

// The copy `request_review` builds its prompt from.
Expected<records::AppStateDto> copy_app_state(AppStore& store);

}  // namespace quarrow::core
