#pragma once
// The settings' secrets wait on the credential store in a lane of their own:
// one thread runs the loads and saves in the order they were asked, each
// within its limit, and quit cancels them. No lock is held while a call waits,
// start-up never waits for one, and whoever waits for a job waits at most its
// limit for each call it makes to the store.

#include <chrono>
#include <functional>
#include <future>

#include "platform/credential_store.hpp"
#include "platform/expected.hpp"

namespace quarrow::core {

// Runs `job` on the lane with its wait, counted from now: a job still queued
// when its limit has passed fails unrun. The answer is the job's, once it ended.
std::shared_future<Status> post_secret_job(std::function<Status(const SecretCall&)> job,
                                           std::chrono::milliseconds limit = kSecretWaitLimit);

// The job's answer. The lane gives one at the latest when one of the job's
// calls has outlived the limit and a moment more, or when its turn comes
// after its limit while it still waited in the queue.
Status wait_for_secret_job(const std::shared_future<Status>& job);

// Cancels the job that runs and every queued one; later jobs fail at once
// with the cancel. For quitting.
void stop_secret_lane();

}  // namespace quarrow::core
