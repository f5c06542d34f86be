/*
 * Keeps, for each thread, the call it is running. Scopes put a call in place and restore the
 * previous one, so nested scopes must end innermost first.
 */
#include "platform/call_progress.hpp"

#include <utility>

namespace quarrow {

namespace {
thread_local std::shared_ptr<CallProgress> t_progress;
}  // namespace

CallProgressScope::CallProgressScope(std::shared_ptr<CallProgress> progress)
    : previous_(std::exchange(t_progress, std::move(progress))) {}

CallProgressScope::~CallProgressScope() { t_progress = std::move(previous_); }

std::shared_ptr<CallProgress> current_call_progress() { return t_progress; }

void note_call_progress() {
  if (t_progress) t_progress->note();
}

}  // namespace quarrow
