#pragma once
// Signals only write a record to a pipe; a thread of the program reads them and
// acts, outside the handler. The handlers can reach one pipe at a time: the
// live SignalPipe installs them, and as it goes puts back what was there
// before and closes its pipe.

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "platform/unique_fd.hpp"

namespace quarrow::shell {

struct SignalRecord {
  // EndAccess: a `quarrow --end-page-access` asks to end every page's access, then to show.
  enum Kind : char { Show = 'w', EndAccess = 'x', Stop = 's', End = 'q' };
  Kind kind = End;
  pid_t asker = 0;  // for Show from a second start that waits for the answer; else 0
};

class SignalPipe {
  struct Key {};

 public:
  // Nothing when no pipe can be made, or while another one is live.
  static std::shared_ptr<SignalPipe> open();

  SignalPipe(Key, UniqueFd read, UniqueFd write);
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // From now on `sig` writes a record: SIGUSR2, from a second start, asks to
  // show (a queued one carries the asker; SIGUSR1 belongs to the web engine's
  // JavaScript collector), any other asks to stop. Catching one twice changes nothing.
  void catch_signal(int sig);
  // Waits for the next record; End once end_reading() was called or the pipe failed.
  SignalRecord next();
  // Wakes the reader with End.
  void end_reading();

 private:
  static void on_signal(int sig, siginfo_t* info, void*);

  UniqueFd read_;
  UniqueFd write_;
  std::vector<std::pair<int, struct sigaction>> previous_;
  // The live pipe's write end, the one thing a handler may touch; -1 when none is live.
  static std::atomic<int> live_write_;
};

}  // namespace quarrow::shell
