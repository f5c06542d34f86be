/*
 * Turns signals into records on a pipe, so that ordinary code can act on them. catch_signal()
 * installs the handler, which writes to the descriptor in live_write_, and a thread blocked in
 * next() reads the record. end_reading() sends an End record down the same pipe to release that
 * thread.
 */
#include "shell/internal/signal_pipe.hpp"

#include "shell/show_request.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quarrow::shell {

std::atomic<int> SignalPipe::live_write_{-1};

namespace {

void write_record(int fd, SignalRecord record) {
  // One record is far below PIPE_BUF: written whole or not at all.
  if (fd < 0) return;
  [[maybe_unused]] auto n = ::write(fd, &record, sizeof record);
}

}  // namespace

std::shared_ptr<SignalPipe> SignalPipe::open() {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  UniqueFd read(fds[0]);
  UniqueFd write(fds[1]);
  int none = -1;
  // Claims the one slot in a single step; if it is taken, both new descriptors close on return.
  if (!live_write_.compare_exchange_strong(none, write.get())) return nullptr;
  return std::make_shared<SignalPipe>(Key{}, std::move(read), std::move(write));
}

SignalPipe::SignalPipe(Key, UniqueFd read, UniqueFd write)
    : read_(std::move(read)), write_(std::move(write)) {}

SignalPipe::~SignalPipe() {
  // Handlers go back before the slot is cleared, and write_ closes after both, so no handler
  // writes to a closed descriptor.
  for (auto it = previous_.rbegin(); it != previous_.rend(); ++it)
    ::sigaction(it->first, &it->second, nullptr);
  live_write_.store(-1);
}

void SignalPipe::on_signal(int sig, siginfo_t* info, void*) {
  // The handler may interrupt code about to read errno.
  const int saved = errno;
  SignalRecord record{sig == SIGUSR2 ? SignalRecord::Show : SignalRecord::Stop, 0};
  // Only sigqueue() supplies the value read here; after a plain kill() asker stays 0.
  if (sig == SIGUSR2 && info && info->si_code == SI_QUEUE) {
    record.asker = info->si_pid;
    if (info->si_value.sival_int == kEndAccessRequest) record.kind = SignalRecord::EndAccess;
  }
  write_record(live_write_.load(), record);
  errno = saved;
}

void SignalPipe::catch_signal(int sig) {
  if (std::any_of(previous_.begin(), previous_.end(), [sig](const auto& p) { return p.first == sig; }))
    return;
  struct sigaction sa {};
  sa.sa_sigaction = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART | SA_SIGINFO;
  struct sigaction before {};
  if (::sigaction(sig, &sa, &before) == 0) previous_.emplace_back(sig, before);
}

SignalRecord SignalPipe::next() {
  SignalRecord record{};
  for (;;) {
    const ssize_t n = ::read(read_.get(), &record, sizeof record);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof record)) return {};
    return record;
  }
}

void SignalPipe::end_reading() { write_record(write_.get(), {SignalRecord::End, 0}); }

}  // namespace quarrow::shell
