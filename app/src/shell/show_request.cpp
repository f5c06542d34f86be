#include "shell/show_request.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/unique_fd.hpp"

namespace quarrow::shell {

namespace fs = std::filesystem;

namespace {

fs::path channel_path(const fs::path& data_dir, pid_t asker) {
  return data_dir / ("show-request-" + std::to_string(asker));
}

constexpr std::size_t kAnswerLimit = 4096;

std::optional<ShowAnswer> parse_answer(const std::string& text) {
  if (text == "window\n") return ShowAnswer{ShowOutcome::Window, {}};
  if (text == "browser\n") return ShowAnswer{ShowOutcome::Browser, {}};
  const std::string_view prefix = "address ";
  if (text.rfind(prefix, 0) == 0 && text.back() == '\n')
    return ShowAnswer{ShowOutcome::Address, text.substr(prefix.size(), text.size() - prefix.size() - 1)};
  return std::nullopt;
}

}  // namespace

std::optional<ShowAnswer> ask_running_program_to_show(pid_t pid, const fs::path& data_dir,
                                                      std::chrono::milliseconds limit, bool end_access) {
  if (pid <= 0) return std::nullopt;
  // The id comes from the lock file: signal it only when it still is a Quarrow.
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!std::getline(comm, name) || name != "quarrow") return std::nullopt;

  const fs::path channel = channel_path(data_dir, ::getpid());
  ::unlink(channel.c_str());
  const bool made = ::mkfifo(channel.c_str(), 0600) == 0;
  struct Remove {
    const fs::path& path;
    bool on;
    ~Remove() {
      if (on) ::unlink(path.c_str());
    }
  } remove{channel, made};
  // Opened before the signal goes, so the answer cannot come too early; with
  // no writer yet, poll waits rather than reporting a hang-up.
  UniqueFd in(made ? ::open(channel.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1);
  sigval value{};
  value.sival_int = end_access ? kEndAccessRequest : 0;
  if (::sigqueue(pid, SIGUSR2, value) != 0) return std::nullopt;
  if (!in) return ShowAnswer{};

  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (text.size() < kAnswerLimit) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Nothing by the limit: the program may be stuck, and is not the one to hand over to.
    if (left.count() <= 0) {
      if (text.empty()) return std::nullopt;
      break;
    }
    pollfd p{in.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0 && text.empty()) return std::nullopt;
    if (ready <= 0) break;
    char buffer[512];
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // the writer closed: the answer is whole
    text.append(buffer, static_cast<std::size_t>(n));
  }
  auto answer = parse_answer(text);
  return answer ? answer : ShowAnswer{};
}

bool answer_show_request(const fs::path& data_dir, pid_t asker, const ShowAnswer& answer) {
  if (asker <= 0) return false;
  const fs::path channel = channel_path(data_dir, asker);
  // Only a FIFO of this user, with its reader there (else ENXIO): never a file
  // someone put in its place.
  UniqueFd out(::open(channel.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!out) return false;
  struct stat st {};
  if (::fstat(out.get(), &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != ::geteuid()) return false;
  std::string text = answer.outcome == ShowOutcome::Window    ? "window\n"
                     : answer.outcome == ShowOutcome::Browser ? "browser\n"
                                                              : "address " + answer.url + "\n";
  return write_all(out.get(), text).ok();
}

}  // namespace quarrow::shell
