// The signal pipe in this test process: each caught signal becomes its record,
// the reader can be woken, one pipe is live at a time, and what was installed
// before comes back when it goes.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include "shell/internal/signal_pipe.hpp"

using quarrow::shell::SignalPipe;
using quarrow::shell::SignalRecord;

namespace {

// The next record, or End after a generous wait (the reader is woken then).
SignalRecord next_within_limit(SignalPipe& pipe) {
  auto read = std::async(std::launch::async, [&pipe] { return pipe.next(); });
  if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "no record came";
    pipe.end_reading();
  }
  return read.get();
}

struct sigaction action_of(int sig) {
  struct sigaction now {};
  ::sigaction(sig, nullptr, &now);
  return now;
}

}  // namespace

TEST(SignalPipe, EachCaughtSignalBecomesItsRecordAndTheReaderCanBeWoken) {
  auto pipe = SignalPipe::open();
  ASSERT_TRUE(pipe);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR2, SIGTERM}) pipe->catch_signal(sig);

  struct Case {
    const char* what;
    std::function<void()> send;
    SignalRecord::Kind kind;
    pid_t asker;
  };
  const pid_t self = ::getpid();
  const Case cases[] = {
      {"SIGINT", [] { ::raise(SIGINT); }, SignalRecord::Stop, 0},
      {"SIGTERM", [] { ::raise(SIGTERM); }, SignalRecord::Stop, 0},
      {"SIGHUP", [] { ::raise(SIGHUP); }, SignalRecord::Stop, 0},
      {"plain SIGUSR2", [] { ::raise(SIGUSR2); }, SignalRecord::Show, 0},
      {"queued SIGUSR2",
       [self] {
         sigval value{};
         ::sigqueue(self, SIGUSR2, value);
       },
       SignalRecord::Show, self},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.send();
    const SignalRecord record = next_within_limit(*pipe);
    EXPECT_EQ(record.kind, c.kind);
    EXPECT_EQ(record.asker, c.asker);
  }
  pipe->end_reading();
  EXPECT_EQ(next_within_limit(*pipe).kind, SignalRecord::End);
}

TEST(SignalPipe, OneIsLiveAtATimeAndWhatWasInstalledBeforeComesBack) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction saved {};
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, &saved), 0);
  const auto before_usr2 = action_of(SIGUSR2).sa_handler;
  {
    auto pipe = SignalPipe::open();
    ASSERT_TRUE(pipe);
    EXPECT_FALSE(SignalPipe::open()) << "a second pipe while one is live";
    // Caught twice, as start-up does: what comes back is still what was there before the first.
    pipe->catch_signal(SIGHUP);
    pipe->catch_signal(SIGUSR2);
    pipe->catch_signal(SIGHUP);
    EXPECT_NE(action_of(SIGHUP).sa_handler, SIG_IGN);
  }
  EXPECT_EQ(action_of(SIGHUP).sa_handler, SIG_IGN);
  EXPECT_EQ(action_of(SIGUSR2).sa_handler, before_usr2);
  EXPECT_TRUE(SignalPipe::open()) << "a new pipe once the last one went";
  ::sigaction(SIGHUP, &saved, nullptr);
}
