#include "process/pty_session.hpp"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/stoppable.hpp"
#include "process/utf8_text.hpp"
#include "records/record_helpers.hpp"
#include "records/record_kit.hpp"

extern char** environ;

namespace quarrow::records {

struct PtyOutputEvent {
  std::string terminalTabId;
  std::string data;
  std::string stream;
};

template <>
struct Record<PtyOutputEvent> {
  using T = PtyOutputEvent;
  static constexpr std::string_view name = "PtyOutputEvent";
  static constexpr auto fields() {
    return std::tuple{field("terminalTabId", &T::terminalTabId), field("data", &T::data),
                      field("stream", &T::stream)};
  }
};

}  // namespace quarrow::records

namespace quarrow::process {

Expected<PtyEnsureRequest> read_pty_ensure_request(const nlohmann::json& value) {
  return records::read_json_value<PtyEnsureRequest>(value);
}
Expected<PtyInputRequest> read_pty_input_request(const nlohmann::json& value) {
  return records::read_json_value<PtyInputRequest>(value);
}
Expected<PtyResizeRequest> read_pty_resize_request(const nlohmann::json& value) {
  return records::read_json_value<PtyResizeRequest>(value);
}

void emit_pty_output(EventSink& sink, const std::string& terminal_tab_id, const std::string& data,
                     const std::string& stream) {
  if (data.empty()) return;
  try {
    sink.emit("pty-output", records::to_json_compact(records::PtyOutputEvent{terminal_tab_id, data, stream}));
  } catch (...) {
  }
}

namespace {

winsize size_of(std::uint16_t cols, std::uint16_t rows) {
  winsize ws{};
  ws.ws_col = cols == 0 ? 1 : cols;
  ws.ws_row = rows == 0 ? 1 : rows;
  return ws;
}

Status apply_size(int master, std::uint16_t cols, std::uint16_t rows) {
  winsize ws = size_of(cols, rows);
  if (::ioctl(master, TIOCSWINSZ, &ws) != 0) return Error{os_error_text(errno)};
  return {};
}

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void pty_reader(std::stop_token stop, EventSinkPtr sink, std::string tab, UniqueFd fd) {
  Utf8StreamDecoder decoder;
  char buf[8192];
  for (;;) {
    const ssize_t n = read_or_stop(fd.get(), buf, sizeof buf, stop);
    if (n == kReadStopped) return;  // the session went
    if (n > 0) {
      emit_pty_output(*sink, tab, decoder.feed(std::string_view(buf, static_cast<std::size_t>(n))), "stdout");
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    emit_pty_output(*sink, tab, decoder.finish(), "stdout");
    // EIO is how Linux reports that every slave side has closed: the end.
    if (n == 0 || errno == EIO) {
      emit_pty_output(*sink, tab, "\r\n[process exited]\r\n", "exit");
    } else {
      emit_pty_output(*sink, tab, "\r\n[pty read error]\r\n", "stderr");
    }
    return;
  }
}

struct ShellCommand {
  std::string program;  // a path
  std::vector<std::string> argv;
  std::optional<std::string> cwd;
  std::map<std::string, std::optional<std::string>> env;
};

Expected<ShellCommand> shell_command(const WorkspaceTarget& target, const PtyEnsureRequest& request) {
  ShellCommand cmd;
  cmd.env["TERM"] = "xterm-256color";
  if (const auto* local = std::get_if<LocalTarget>(&target)) {
    const char* shell = std::getenv("SHELL");
    cmd.program = shell && *shell ? shell : "/bin/sh";
    cmd.argv = {cmd.program, "-i"};
    if (request.cwd && !records::trim_unicode_whitespace(*request.cwd).empty() && is_dir(*request.cwd)) {
      cmd.cwd = *request.cwd;
    } else if (is_dir(local->root)) {
      cmd.cwd = local->root;
    } else if (const char* home = std::getenv("HOME"); home && is_dir(home)) {
      cmd.cwd = home;
    }
  } else {
    const auto& remote = std::get<RemoteTarget>(target);
    const std::string script = remote_shell_selector(remote.connection.remote_shell) + "; cd " +
                               sh_single_quote(remote.remote_path) + " && exec \"$REMOTE_SHELL\" -il";
    auto spec = build_ssh_command(remote.connection, script, true);
    if (!spec.ok()) return Error{spec.error()};
    auto found = find_executable_in_path(spec->program);
    if (!found) return Error{os_error_text(ENOENT)};
    cmd.program = *found;
    cmd.argv.push_back(spec->program);
    cmd.argv.insert(cmd.argv.end(), spec->args.begin(), spec->args.end());
    for (auto& [k, v] : spec->env) cmd.env[k] = v;
  }
  if (cmd.program.find('/') == std::string::npos) {
    auto found = find_executable_in_path(cmd.program);
    if (!found) return Error{os_error_text(ENOENT)};
    cmd.program = *found;
  }
  return cmd;
}

// Starts the shell on a new pseudo-terminal; everything the child needs is
// prepared before the fork, the child only changes folder and execs.
Expected<std::pair<UniqueFd, ProcessHandlePtr>> start_on_pty(const ShellCommand& cmd, winsize ws) {
  std::vector<std::string> env_text;
  {
    std::map<std::string, std::string> vars;
    for (char** e = environ; e && *e; ++e) {
      std::string_view kv(*e);
      const auto eq = kv.find('=');
      if (eq != std::string_view::npos) vars[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
    }
    for (const auto& [k, v] : cmd.env) {
      if (v) {
        vars[k] = *v;
      } else {
        vars.erase(k);
      }
    }
    for (auto& [k, v] : vars) env_text.push_back(k + "=" + v);
  }
  std::vector<char*> envp, argv;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text = cmd.argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const char* program = cmd.program.c_str();
  const char* cwd = cmd.cwd ? cmd.cwd->c_str() : nullptr;

  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return Error{os_error_text(errno)};
  if (pid == 0) {
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU})
      ::signal(s, SIG_DFL);
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    if (cwd) (void)!::chdir(cwd);
    ::execve(program, argv.data(), envp.data());
    ::_exit(127);
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  return std::make_pair(UniqueFd(master), std::make_shared<ProcessHandle>(pid, pidfd < 0 ? -1 : pidfd));
}

}  // namespace

Status ensure_pty_session(const EventSinkPtr& sink, PtySessionRegistry& registry,
                          const WorkspaceTargetSources& sources, const PtyEnsureRequest& request) {
  auto guard = registry.lock();
  if (!guard.ok()) return Error{guard.error()};
  auto& sessions = **guard;
  if (auto it = sessions.find(request.terminalTabId); it != sessions.end()) {
    return apply_size(it->second->master.get(), request.cols, request.rows);
  }
  auto target = resolve_workspace_target(sources, request.workspaceId, request.cwd);
  if (!target.ok()) return Error{target.error()};
  auto cmd = shell_command(*target, request);
  if (!cmd.ok()) return Error{cmd.error()};
  auto started = start_on_pty(*cmd, size_of(request.cols, request.rows));
  if (!started.ok()) return Error{started.error()};
  auto session = std::make_shared<PtySession>();
  session->master = std::move(started->first);
  session->child = std::move(started->second);
  UniqueFd reader_fd(::fcntl(session->master.get(), F_DUPFD_CLOEXEC, 0));
  UniqueFd writer_fd(::fcntl(session->master.get(), F_DUPFD_CLOEXEC, 0));
  if (!reader_fd || !writer_fd) {
    const int e = errno;
    session->child->signal_group(SIGKILL);
    return Error{os_error_text(e)};
  }
  session->writer = std::make_shared<PoisonMutex<UniqueFd>>(std::move(writer_fd));
  try {
    session->reader.start(pty_reader, sink, request.terminalTabId, std::move(reader_fd));
  } catch (const std::system_error& e) {
    // A session is never registered without its reader.
    session->child->signal_group(SIGKILL);
    return Error{e.what()};
  }
  sessions[request.terminalTabId] = std::move(session);
  return {};
}

Status write_pty_input(PtySessionRegistry& registry, const PtyInputRequest& request) {
  auto guard = registry.lock();
  if (!guard.ok()) return Error{guard.error()};
  auto it = (*guard)->find(request.terminalTabId);
  if (it == (*guard)->end()) return Error{"PTY session not found."};
  auto writer = it->second->writer->lock();
  if (!writer.ok()) return Error{writer.error()};
  std::string_view rest = request.data;
  while (!rest.empty()) {
    const ssize_t n = ::write((*writer)->get(), rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status resize_pty_session(PtySessionRegistry& registry, const PtyResizeRequest& request) {
  auto guard = registry.lock();
  if (!guard.ok()) return Error{guard.error()};
  auto it = (*guard)->find(request.terminalTabId);
  if (it == (*guard)->end()) return Error{"PTY session not found."};
  return apply_size(it->second->master.get(), request.cols, request.rows);
}

Status close_pty_session(PtySessionRegistry& registry, const std::string& terminal_tab_id) {
  std::shared_ptr<PtySession> session;  // joins its reader once the lock is released
  auto guard = registry.lock();
  if (!guard.ok()) return Error{guard.error()};
  auto it = (*guard)->find(terminal_tab_id);
  if (it == (*guard)->end()) return {};
  session = std::move(it->second);
  (*guard)->erase(it);
  session->child->signal_group(SIGKILL);
  (void)session->child->wait();
  return {};
}

}  // namespace quarrow::process
