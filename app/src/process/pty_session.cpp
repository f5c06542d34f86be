#include "process/pty_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/file_kind.hpp"
#include "platform/thread_start.hpp"
#include "process/process_tree.hpp"
#include "process/spawner.hpp"
#include "process/utf8_text.hpp"
#include "records/record_helpers.hpp"
#include "records/record_kit.hpp"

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

namespace {

// Drops the oldest output past the bound, from the start of a line where one is near, so a
// page replaying it starts on a line rather than inside an escape sequence.
void keep_newest(std::string& text) {
  if (text.size() <= kPtyHistoryBytes) return;
  std::size_t cut = text.size() - kPtyHistoryBytes;
  constexpr std::size_t kLineSearch = 64 * 1024;
  if (const auto line = text.find('\n', cut); line != std::string::npos && line - cut < kLineSearch)
    cut = line + 1;
  else
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  text.erase(0, cut);
}

}  // namespace

void emit_pty_output(EventSink& sink, PoisonMutex<PtyHistory>& history, const std::string& terminal_tab_id,
                     const std::string& data, const std::string& stream) {
  if (data.empty()) return;
  auto guard = history.lock();
  if (!guard.ok()) return;
  PtyHistory& kept = **guard;
  kept.text += data;
  keep_newest(kept.text);
  // Sent under the lock, so a page's attachment and the pieces after it never cross.
  try {
    sink.emit_from(terminal_tab_id, kPtyOutputEvent.name,
                   records::to_json_compact(PtyOutputEvent{terminal_tab_id, data, stream, ++kept.last}));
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

constexpr const char* kExitedMarker = "\r\n[process exited]\r\n";
// How long a close waits for the reader to see the terminal end.
constexpr auto kCloseDrain = std::chrono::milliseconds(2000);

void wake_io(int wake) {
  const std::uint64_t one = 1;
  (void)!::write(wake, &one, sizeof one);
}

// Writes what the terminal accepts now; a terminal that is gone drops the rest.
void flush_input(int master, PoisonMutex<PtyInput>& input) {
  auto guard = input.lock();
  if (!guard.ok()) return;
  PtyInput& in = **guard;
  std::size_t done = 0;
  while (done < in.pending.size() && !in.closed) {
    const ssize_t n = ::write(master, in.pending.data() + done, in.pending.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      break;
    } else {
      done = in.pending.size();
    }
  }
  in.pending.erase(0, done);
}

// The session's one thread: output goes to the page as it comes, queued input
// goes to the terminal as it is taken. It never touches the registry.
void pty_io(std::stop_token stop, EventSinkPtr sink, std::string tab, int master, int wake,
            std::shared_ptr<PoisonMutex<PtyInput>> input, std::shared_ptr<OpenStreams> output,
            std::shared_ptr<PoisonMutex<PtyHistory>> history) {
  Utf8StreamDecoder decoder;
  auto end_with = [&](const char* marker, const char* stream) {
    emit_pty_output(*sink, *history, tab, decoder.finish(), "stdout");
    emit_pty_output(*sink, *history, tab, marker, stream);
    output->closed();
    // Later writes go straight to the terminal and get its own answer.
    if (auto guard = input->lock(); guard.ok()) (*guard)->pending.clear();
  };
  std::vector<char> buf(64 * 1024);
  for (;;) {
    bool writing = false;
    if (auto guard = input->lock(); guard.ok()) writing = !(*guard)->pending.empty() && !(*guard)->closed;
    // Paced by the slowest page that shows this terminal: what it has not taken yet is
    // looked at again soon. Pages that show only other terminals never hold it.
    const bool paced = sink->unsent_bytes(tab) > kPtyPaceBytes;
    const short wanted = static_cast<short>((paced ? 0 : POLLIN) | (writing ? POLLOUT : 0));
    // Not watched at all while paced and nothing to write: its hang-up would wake the loop at once.
    pollfd fds[2] = {{wanted ? master : -1, wanted, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, 2, paced ? 5 : 100);
    if (stop.stop_requested()) {
      // Stopped before the terminal ended (something outside its tree still
      // holds it): the shell is gone all the same.
      end_with(kExitedMarker, "exit");
      return;
    }
    if (ready < 0 && errno != EINTR) {
      end_with("\r\n[pty read error]\r\n", "stderr");
      return;
    }
    if (ready <= 0) continue;
    if (fds[1].revents & POLLIN) {
      std::uint64_t count;
      (void)!::read(wake, &count, sizeof count);
    }
    if (fds[0].revents & POLLOUT) flush_input(master, *input);
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)) || (paced && !(fds[0].revents & POLLIN))) continue;
    // A terminal hands over a few KiB a read: what follows within a moment goes out in the same
    // piece, so a program that prints fast costs the pages far fewer messages.
    std::size_t got = 0;
    ssize_t n = 0;
    for (;;) {
      n = ::read(master, buf.data() + got, buf.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      pollfd more{master, POLLIN, 0};
      if (got == buf.size() || ::poll(&more, 1, 1) <= 0 || !(more.revents & POLLIN)) break;
    }
    if (got > 0) {
      emit_pty_output(*sink, *history, tab, decoder.feed(std::string_view(buf.data(), got)), "stdout");
      continue;  // an end that came meanwhile is read again next time
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // EIO is how Linux reports that every slave side has closed: the end.
    if (n == 0 || errno == EIO) {
      end_with(kExitedMarker, "exit");
    } else {
      end_with("\r\n[pty read error]\r\n", "stderr");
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
    // The shell starts in the folder asked for or the workspace's, or fails
    // with why it cannot enter it: never in another folder.
    if (request.cwd && !records::trim_unicode_whitespace(*request.cwd).empty()) {
      cmd.cwd = *request.cwd;
    } else if (!local->root.empty()) {
      cmd.cwd = local->root;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
      cmd.cwd = home;
    }
  } else {
    const auto& remote = std::get<RemoteTarget>(target);
    const std::string script = remote_shell_selector(remote.connection.remote_shell) + "; cd " +
                               sh_single_quote(remote.remote_path) + " && " + exec_remote_login_shell();
    auto spec = build_interactive_ssh_command(remote.connection, RemoteScript::own_login_shell(script));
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

struct StartedShell {
  UniqueFd master;
  ProcessHandlePtr child;
};

// Starts the shell on a new pseudo-terminal as the leader of its own session;
// everything the child needs is prepared before the fork.
Expected<StartedShell> start_on_pty(const ShellCommand& cmd, winsize ws) {
  if (auto refused = refuse_nul_in_exec(cmd.program, cmd.argv, cmd.cwd, cmd.env); !refused)
    return std::move(refused).take_error();
  if (this_run_is_ending()) return Error{std::string(kRunEndingText)};
  const std::string mark = new_tree_mark();
  auto changes = cmd.env;
  changes[kTreeMarkVariable] = mark;
  ExecImage image(cmd.argv, child_environment(changes));
  const char* program = cmd.program.c_str();

  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
    return Error{os_error_text(errno)};
  char name[128];
  if (::ptsname_r(master.get(), name, sizeof name) != 0) return Error{os_error_text(errno)};
  UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave || ::ioctl(master.get(), TIOCSWINSZ, &ws) != 0) return Error{os_error_text(errno)};
  const int slave_fd = slave.get();

  auto pid = start_child(
      [&](int report_fd) {
        if (::setsid() < 0 || ::ioctl(slave_fd, TIOCSCTTY, 0) != 0) fail_in_child(report_fd);
        for (int target = 0; target < 3; ++target) {
          if (!move_fd_in_child(slave_fd, target)) fail_in_child(report_fd);
        }
        ::execve(program, image.argv(), image.envp());
      },
      cmd.cwd);
  if (!pid.ok()) return Error{pid.error()};
  ::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK);
  return StartedShell{std::move(master), std::make_shared<ProcessHandle>(*pid, mark, true)};
}

std::shared_ptr<PtySession> find_session(PtySessionRegistry& registry, const std::string& tab,
                                         Status& failure) {
  auto guard = registry.lock();
  if (!guard.ok()) {
    failure = Error{guard.error()};
    return nullptr;
  }
  auto it = (*guard)->find(tab);
  if (it == (*guard)->end()) {
    failure = Error{"PTY session not found."};
    return nullptr;
  }
  return it->second;
}

}  // namespace

namespace {

Expected<PtyAttachment> attachment(PtySession& session) {
  auto kept = session.history->lock();
  if (!kept.ok()) return Error{kept.error()};
  return PtyAttachment{(*kept)->text, (*kept)->last};
}

}  // namespace

Expected<PtyAttachment> ensure_pty_session(const EventSinkPtr& sink, PtySessionRegistry& registry,
                                           const WorkspaceTargetSources& sources,
                                           const PtyEnsureRequest& request) {
  auto guard = registry.lock();
  if (!guard.ok()) return Error{guard.error()};
  auto& sessions = **guard;
  if (auto it = sessions.find(request.terminalTabId); it != sessions.end()) {
    if (auto sized = apply_size(it->second->master.get(), request.cols, request.rows); !sized)
      return std::move(sized).take_error();
    return attachment(*it->second);
  }
  auto target = resolve_workspace_target(sources, request.workspaceId, request.cwd);
  if (!target.ok()) return Error{target.error()};
  auto cmd = shell_command(*target, request);
  if (!cmd.ok()) return Error{cmd.error()};
  auto started = start_on_pty(*cmd, size_of(request.cols, request.rows));
  if (!started.ok()) return Error{started.error()};
  auto session = std::make_shared<PtySession>();
  session->master = std::move(started->master);
  session->child = std::move(started->child);
  session->input = std::make_shared<PoisonMutex<PtyInput>>();
  session->output = std::make_shared<OpenStreams>(1);
  session->history = std::make_shared<PoisonMutex<PtyHistory>>();
  session->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!session->wake) return Error{os_error_text(errno)};  // the shell's tree goes with its handle
  auto io = thread_started([&] {
    session->io.start(pty_io, sink, request.terminalTabId, session->master.get(), session->wake.get(),
                      session->input, session->output, session->history);
  });
  if (!io) return Error{io.error()};  // a session is never registered without its thread
  auto answer = attachment(*session);
  sessions[request.terminalTabId] = std::move(session);
  return answer;
}

Status write_pty_input(PtySessionRegistry& registry, const PtyInputRequest& request) {
  Status failure;
  // The registry is held only to find the session: a terminal that does not
  // read never holds up another tab.
  auto session = find_session(registry, request.terminalTabId, failure);
  if (!session) return failure;
  auto guard = session->input->lock();
  if (!guard.ok()) return Error{guard.error()};
  PtyInput& in = **guard;
  if (in.closed) return Error{"PTY session not found."};
  std::string_view rest = request.data;
  // Written at once while nothing waits before it, so keys arrive without a hop.
  while (in.pending.empty() && !rest.empty()) {
    const ssize_t n = ::write(session->master.get(), rest.data(), rest.size());
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      break;
    } else if (n < 0 && errno != EINTR) {
      return Error{os_error_text(errno)};
    }
  }
  if (rest.empty()) return {};
  if (in.pending.size() + rest.size() > kPtyInputLimit) {
    return Error{"终端拒绝了输入：它还没有读完之前的 " + std::to_string(in.pending.size()) + " 字节。"};
  }
  in.pending.append(rest);
  wake_io(session->wake.get());
  return {};
}

Status resize_pty_session(PtySessionRegistry& registry, const PtyResizeRequest& request) {
  Status failure;
  auto session = find_session(registry, request.terminalTabId, failure);
  if (!session) return failure;
  return apply_size(session->master.get(), request.cols, request.rows);
}

Expected<std::vector<std::string>> list_pty_sessions(PtySessionRegistry& registry) {
  auto guard = registry.lock();
  if (!guard.ok()) return Error{guard.error()};
  std::vector<std::string> ids;
  for (const auto& [id, session] : **guard) ids.push_back(id);
  return ids;
}

Status close_pty_session(PtySessionRegistry& registry, const std::string& terminal_tab_id) {
  std::shared_ptr<PtySession> session;  // joins its thread once everything else is done
  {
    auto guard = registry.lock();
    if (!guard.ok()) return Error{guard.error()};
    auto it = (*guard)->find(terminal_tab_id);
    if (it == (*guard)->end()) return {};
    session = std::move(it->second);
    (*guard)->erase(it);
  }
  // Close wins over queued input: it is dropped, and nothing waits for a writer.
  if (auto input = session->input->lock(); input.ok()) {
    (*input)->closed = true;
    (*input)->pending.clear();
  }
  wake_io(session->wake.get());
  session->child->kill_tree();
  (void)session->child->wait();
  // With the whole tree gone the terminal ends, and the reader sends its marker.
  session->output->wait_until(std::chrono::steady_clock::now() + kCloseDrain);
  return {};
}

}  // namespace quarrow::process
