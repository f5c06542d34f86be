#pragma once
// Writes to a pipe whose reader is gone: SIGPIPE stays blocked in the writing
// thread for the scope, and one the writes raised is taken back, so they
// report EPIPE whatever the program does with the signal.

#include <csignal>

#include <pthread.h>

namespace quarrow::process {

class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    was_pending_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~SigpipeHeld() {
    if (!was_pending_) {
      const timespec zero{0, 0};
      (void)::sigtimedwait(&set_, nullptr, &zero);
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t set_{};
  sigset_t old_{};
  bool was_pending_ = false;
};

}  // namespace quarrow::process
