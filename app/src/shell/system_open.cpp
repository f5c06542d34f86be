#include "shell/system_open.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace quarrow::shell {

Status open_with_system(const std::string& target) {
  if (target.empty() || target.front() == '-')
    return make_error("refusing to open an address that looks like an option");
  std::string program = "xdg-open";
  std::string arg = target;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return make_error(std::string("cannot start xdg-open: ") + std::strerror(rc));
  // Reap it in the background so no zombie stays behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace quarrow::shell
