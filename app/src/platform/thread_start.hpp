#pragma once
// Starting a thread as a Status: the one wording of a thread the system could
// not make, with its reason, for every place that starts one.

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/expected.hpp"

namespace quarrow {

// "failed to spawn thread: " and why.
inline std::string thread_start_failure(std::string_view why) {
  return "failed to spawn thread: " + std::string(why);
}

// Runs `start`, which makes a thread (OwnedThreads::start, a std::jthread, an
// object that owns one); the system's reason when it throws std::system_error.
template <class Start>
Status thread_started(Start&& start) {
  try {
    std::forward<Start>(start)();
  } catch (const std::system_error& error) {
    return Error{thread_start_failure(error.what())};
  }
  return {};
}

}  // namespace quarrow
