#pragma once
// How agent prompt jobs and workspace checks show in the main view's state:
// the lane's card, its transcript, the activity feed and the artifacts. Each
// recorder makes all its changes under one hold of the application-state lock;
// a poisoned lock changes nothing and gives "poisoned lock: another task
// failed inside".

#include <string>

#include "platform/expected.hpp"
#include "platform/poison_mutex.hpp"
#include "records/app_state_records.hpp"

namespace quarrow::core {

using AppStateLock = PoisonMutex<records::AppStateDto>;

Status record_job_started(AppStateLock& state, const std::string& agent_id, bool review, bool write_mode,
                          const std::string& user_prompt);
Status record_job_output_artifact(AppStateLock& state, const std::string& summary,
                                  const std::string& agent_id, bool review, const std::string& agent_label);
Status record_job_failure(AppStateLock& state, const std::string& agent_id, const std::string& error);
Status record_checks_passed(AppStateLock& state, const std::string& summary, const std::string& agent_id);
Status record_checks_failed(AppStateLock& state, const std::string& error, const std::string& agent_id);

}  // namespace quarrow::core
