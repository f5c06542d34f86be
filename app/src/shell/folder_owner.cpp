/*
 * Serves a data folder's commands over a Unix socket in that folder, and lets a later process hand
 * its own commands to the one that holds the folder's lock. On the holder's side the accept thread
 * gives a connection a reader, which parses lines and dispatches them, and a writer, which drains
 * its queue; the two meet in Connection. State::mu guards the list of connections and
 * Connection::mu a single one, and no code here holds both at once. On the client's side
 * claim_data_folder() takes the lock or names the holder, and forward_to_holder() then relays
 * lines both ways.
 */
#include "shell/folder_owner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/data_dir.hpp"
#include "platform/message_queue.hpp"
#include "platform/os_error.hpp"
#include "platform/owned_threads.hpp"
#include "platform/recording_event_sink.hpp"
#include "platform/unique_fd.hpp"
#include "records/json_text.hpp"
#include "shell/folder_boundary.hpp"

namespace quarrow::shell {

namespace {

using Json = nlohmann::json;

// One line in: a command's arguments may run to many megabytes (a whole
// conversation appended at once), but not without end.
constexpr std::size_t kLineBytes = std::size_t{256} << 20;
// What waits for a connection's reader: an answer of the answer bound and
// the events around it; a reader further behind is closed.
constexpr std::size_t kOutboundBytes = std::size_t{64} << 20;

// The socket's address: its path in the folder, or for a path too long for
// an address, the same name reached through the folder's descriptor.
struct SocketAddress {
  sockaddr_un addr{};
  // The bytes of addr in use, the terminating NUL included.
  socklen_t length = 0;
  // Open only for a long path: the /proc/self/fd name resolves just as long as this descriptor
  // lives, so it has to outlast bind, connect and the final unlink.
  UniqueFd folder;
  std::string name;
};

Expected<SocketAddress> socket_address(const std::string& data_dir) {
  SocketAddress a;
  a.addr.sun_family = AF_UNIX;
  a.name = join_path(data_dir, kCommandSocketFile);
  // The NUL needs a byte too: with Linux's 108-byte sun_path a name of 107 characters still fits,
  // and one of 108 goes through the descriptor.
  if (a.name.size() >= sizeof a.addr.sun_path) {
    a.folder = UniqueFd(::open(data_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!a.folder) return Error{os_error_text(errno)};
    a.name = "/proc/self/fd/" + std::to_string(a.folder.get()) + "/" + kCommandSocketFile;
  }
  std::memcpy(a.addr.sun_path, a.name.c_str(), a.name.size() + 1);
  a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + a.name.size() + 1);
  return a;
}

// Lines of a descriptor, each at most kLineBytes (a longer one ends the read).
class FdLines {
 public:
  explicit FdLines(int fd) : fd_(fd) {}
  // Gives a line without its newline. A read error counts as the end of the input, and text left
  // without a newline at the end is still given as a last line.
  bool next(std::string& line) {
    for (;;) {
      // scanned_ skips what earlier rounds searched, so a line arriving in many blocks is not
      // searched from its start each time.
      const std::size_t lf = buffer_.find('\n', scanned_);
      if (lf != std::string::npos) {
        line.assign(buffer_, 0, lf);
        buffer_.erase(0, lf + 1);
        scanned_ = 0;
        return true;
      }
      scanned_ = buffer_.size();
      // Tested before each read, so the buffer grows at most one 64 KiB block past the bound.
      if (buffer_.size() > kLineBytes) return false;
      char block[64 * 1024];
      const ssize_t n = ::read(fd_, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (buffer_.empty()) return false;
        line.swap(buffer_);
        buffer_.clear();
        scanned_ = 0;
        return true;
      }
      buffer_.append(block, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
  std::size_t scanned_ = 0;
};

// A result is spliced in as it is, so its text must already be JSON without a raw newline; an
// error is plain text and is quoted by dump(). Id 7 with the text [1,2] gives
// {"id":7,"result":[1,2]}.
std::string answer_line(const Json& id, const CallAnswer& answer) {
  if (answer.resolved) return "{\"id\":" + id.dump() + ",\"result\":" + answer.text + "}";
  return Json{{"id", id}, {"error", answer.text}}.dump();
}

}  // namespace

// ---- the holder's side ----

struct Connection {
  explicit Connection(UniqueFd socket) : fd(std::move(socket)) {}
  UniqueFd fd;
  // Guards the queue, the flags and the count below. Blocking reads and writes on fd run without
  // it.
  std::mutex mu;
  std::condition_variable changed;
  MessageQueue out{kOutboundBytes};
  bool events = false;
  long linger_ms = 0;
  bool input_over = false;
  // Once set, send() drops its line and the writer leaves its loop, whatever is still queued.
  bool closing = false;
  // Calls dispatched and not yet answered; the writer does not start to linger before this is
  // zero.
  int due = 0;

  // Queues one line; a reader past its bound is closed instead.
  void send(std::string line) {
    std::lock_guard lock(mu);
    if (closing) return;
    line += '\n';
    // The shutdown also ends a read or write blocked on the socket, so neither thread stays stuck
    // on a client that has stopped reading.
    if (!out.push(std::move(line))) {
      closing = true;
      ::shutdown(fd.get(), SHUT_RDWR);
    }
    changed.notify_all();
  }
};

struct CommandSocket::State {
  SocketDispatch dispatch;
  SocketAddress address;
  UniqueFd listener;
  // An eventfd polled beside the listener: a write to it ends accept_loop().
  UniqueFd wake;
  // Guards connections and listening.
  std::mutex mu;
  std::condition_variable ended;
  std::vector<std::shared_ptr<Connection>> connections;
  bool listening = true;
  OwnedThreads threads;  // last: they end before the rest goes

  // The reader thread of one connection. It does not take the connection off the list when the
  // input ends; write_out() does that once the answers are out.
  void serve(const std::shared_ptr<Connection>& c) {
    threads.start([this, c](std::stop_token) { write_out(c); });
    FdLines lines(c->fd.get());
    std::string line;
    bool first = true;
    while (lines.next(line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      auto read = records::parse_json_text(line);
      Json request = read ? std::move(*read) : Json();
      // Settings are told from a call by the missing "cmd", and only in the first line that is not
      // blank. A client that sends none gets no events and no linger.
      if (first && request.is_object() && !request.contains("cmd")) {
        std::lock_guard lock(c->mu);
        c->events = request.value("events", false);
        c->linger_ms = std::max<long>(0, request.value("lingerMs", 0L));
        first = false;
        continue;
      }
      first = false;
      // The order matters: operator[] needs an object, and for a missing "cmd" it inserts a null,
      // which then fails is_string().
      const bool shaped = request.is_object() && request.contains("id") && request["cmd"].is_string() &&
                          (!request.contains("args") || request["args"].is_object());
      if (!shaped) {
        // The id may be what is missing, so the error goes out with a null id; the connection
        // stays open for the next line.
        c->send(answer_line(nullptr, {false, "a session line is {\"id\":ID,\"cmd\":NAME,\"args\":{...}}"}));
        continue;
      }
      const Json id = request["id"];
      {
        std::lock_guard lock(c->mu);
        // Counted before the dispatch, which may answer at once: counted after it, due would drop
        // to -1 first.
        ++c->due;
      }
      AnswerOnce answer(
          [c, id](CallAnswer a) {
            // The answer is queued before due falls. The other way round, the writer could find
            // nothing due and nothing queued, and end the connection without it.
            c->send(answer_line(id, a));
            std::lock_guard lock(c->mu);
            --c->due;
            c->changed.notify_all();
          },
          "task `" + request["cmd"].get<std::string>() + "` was cancelled");
      dispatch(request["cmd"].get<std::string>(), request.value("args", Json::object()), std::move(answer));
    }
    // From here due can only fall, so the writer may end the connection once it reaches zero.
    std::lock_guard lock(c->mu);
    c->input_over = true;
    c->changed.notify_all();
  }

  // Writes what is queued; once the input is over and every answer is out,
  // the connection lingers for the events asked for, then ends.
  void write_out(const std::shared_ptr<Connection>& c) {
    std::unique_lock lock(c->mu);
    std::optional<std::chrono::steady_clock::time_point> until;
    for (;;) {
      if (!c->out.empty() && !c->closing) {
        // Taken off the queue before the lock is released, so senders can go on queueing while
        // this write blocks on a slow client.
        std::string piece = c->out.front();
        c->out.pop();
        lock.unlock();
        const bool written = write_all(c->fd.get(), piece).ok();
        lock.lock();
        if (!written) c->closing = true;
        // Goes round again, since the flags and the queue may have changed while the lock was
        // released.
        continue;
      }
      if (c->closing) break;
      if (c->input_over && c->due == 0) {
        // Set once, when the input is over, nothing is due and the queue is empty; later events do
        // not extend it. With 500 ms, an event after 300 ms is still written and the connection
        // ends at 500; with 0 it ends at once.
        if (!until) until = std::chrono::steady_clock::now() + std::chrono::milliseconds(c->linger_ms);
        if (std::chrono::steady_clock::now() >= *until) break;
        c->changed.wait_until(lock, *until);
        continue;
      }
      c->changed.wait(lock);
    }
    // Also reached after a failed write: from now on late answers are dropped, and the shutdown
    // ends the reader's wait for input.
    c->closing = true;
    c->out.clear();
    ::shutdown(c->fd.get(), SHUT_RDWR);
    lock.unlock();
    std::lock_guard all(mu);
    // The writer removes the connection as its last act, so an empty list means that no writer has
    // anything left to send.
    std::erase(connections, c);
    ended.notify_all();
  }

  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Looked at before the listener, so a stop wins over a client that is waiting. The count is
      // not read back, so the descriptor stays readable.
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      UniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) continue;
      // The folder is private; the socket answers its user alone.
      ucred peer{};
      socklen_t size = sizeof peer;
      if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid())
        continue;
      auto c = std::make_shared<Connection>(std::move(client));
      {
        std::lock_guard lock(mu);
        // Read under the mutex stop_listening() sets it under: once that has run, no connection
        // joins the list, and a client accepted meanwhile is closed.
        if (!listening) continue;
        // Listed before its thread starts, so close_connections() can reach it and the writer
        // finds an entry to remove.
        connections.push_back(c);
      }
      try {
        threads.start([this, c](std::stop_token) { serve(c); });
      } catch (const std::system_error&) {
        // No writer will come to remove this entry, so it is removed here.
        std::lock_guard lock(mu);
        std::erase(connections, c);
      }
    }
  }
};

// The caller must hold the folder's lock, because whatever stands at the socket's path is removed
// before the bind. The accept thread starts last, when everything it uses is in place.
Expected<std::shared_ptr<CommandSocket>> CommandSocket::listen(const std::string& data_dir,
                                                               SocketDispatch dispatch) {
  auto state = std::make_shared<State>();
  state->dispatch = std::move(dispatch);
  auto address = socket_address(data_dir);
  if (!address) return Error{address.error()};
  state->address = std::move(*address);
  state->listener = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  state->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC));
  if (!state->listener || !state->wake) return Error{os_error_text(errno)};
  // Only the holder of the folder listens: what is there was left by a killed one.
  (void)::unlink(state->address.name.c_str());
  // The socket file is made with mode 0777 & ~0177 = 0600, so no other user can connect from the
  // start. The mask belongs to the whole process, so it is put back right after the bind.
  const mode_t held = ::umask(0177);
  const int bound = ::bind(state->listener.get(), reinterpret_cast<const sockaddr*>(&state->address.addr),
                           state->address.length);
  ::umask(held);
  if (bound != 0 || ::listen(state->listener.get(), 64) != 0) return Error{os_error_text(errno)};
  auto socket = std::shared_ptr<CommandSocket>(new CommandSocket(state));
  // A raw pointer, since a shared one held by a thread that State itself owns would be a cycle;
  // the destructor joins the threads while State is still there.
  state->threads.start([raw = state.get()](std::stop_token) { raw->accept_loop(); });
  return socket;
}

// Listening stops first, so no connection can join after close_connections() has copied the list;
// the join comes last, when the loops have been told to end.
CommandSocket::~CommandSocket() {
  stop_listening();
  close_connections();
  state_->threads.stop_and_join();
}

void CommandSocket::emit(std::string_view event, std::string payload_json) {
  std::vector<std::shared_ptr<Connection>> to;
  {
    std::lock_guard lock(state_->mu);
    // Copied so that the sends run without State::mu, which ending connections need.
    to = state_->connections;
  }
  std::optional<std::string> line;
  for (const auto& c : to) {
    {
      // Released before send(), which locks the same mutex.
      std::lock_guard lock(c->mu);
      if (!c->events) continue;
    }
    // Built for the first connection that wants events and reused for the others; with none, no
    // text is made.
    if (!line) line = event_line(event, payload_json);
    c->send(*line);
  }
}

void CommandSocket::stop_listening() {
  {
    std::lock_guard lock(state_->mu);
    // A repeated call, such as the destructor's, stops here: a second unlink could remove the
    // socket of a holder that came later.
    if (!state_->listening) return;
    state_->listening = false;
  }
  const std::uint64_t one = 1;
  (void)!::write(state_->wake.get(), &one, sizeof one);
  (void)::unlink(state_->address.name.c_str());
}

// Has no time limit. Call stop_listening() first, or new clients can keep the list from emptying.
void CommandSocket::wait_for_connections() {
  std::unique_lock lock(state_->mu);
  state_->ended.wait(lock, [&] { return state_->connections.empty(); });
}

void CommandSocket::close_connections() {
  std::vector<std::shared_ptr<Connection>> all;
  {
    std::lock_guard lock(state_->mu);
    all = state_->connections;
  }
  for (const auto& c : all) {
    std::lock_guard lock(c->mu);
    // The flag stops the writer and the shutdown ends the reader's wait; the notify wakes a writer
    // that is waiting or lingering.
    c->closing = true;
    ::shutdown(c->fd.get(), SHUT_RDWR);
    c->changed.notify_all();
  }
  std::unique_lock lock(state_->mu);
  // Gives the writers up to a second to leave the list, then returns even if one has not.
  state_->ended.wait_for(lock, std::chrono::seconds(1), [&] { return state_->connections.empty(); });
}

// ---- the client's side ----

namespace {

// Any failure gives an empty descriptor, so a missing socket file and one that nobody listens on
// look the same to the caller.
UniqueFd connect_to_holder(const std::string& data_dir) {
  auto address = socket_address(data_dir);
  if (!address) return UniqueFd();
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fd;
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address->addr), address->length);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return UniqueFd();
  return fd;
}

// Who listens on the socket: only this user's process is sent anything.
Status require_own_listener(int fd, const std::string& data_dir) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // On the connecting side Linux reports the credentials the listener had when it called listen().
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
    return Error{join_path(data_dir, kCommandSocketFile) + ": " + os_error_text(errno)};
  if (peer.uid == ::geteuid()) return {};
  const std::string path = join_path(data_dir, kCommandSocketFile);
  const std::string who = "process " + std::to_string(peer.pid) + " of " + account_text(peer.uid);
  return Error{"命令套接字 " + path + " 由用户 " + account_text(peer.uid) + " 的进程 " +
               std::to_string(peer.pid) + " 持有，不是你的：没有向它发送任何内容。The command socket " +
               path + " is held by " + who + ", not by you: nothing was sent to it."};
}

}  // namespace

// Connects and closes again without sending a line, which the holder sees as a connection whose
// input is over.
bool holder_listens(const std::string& data_dir) { return static_cast<bool>(connect_to_holder(data_dir)); }

// False comes back before any line is taken from `requests`, so the caller can try again without
// losing input. After that the result is true, even if the holder goes away midway.
Expected<bool> forward_to_holder(const std::string& data_dir, const FolderHolder& holder,
                                 LineSource& requests, const ForwardOptions& options,
                                 const std::function<void(std::string_view)>& on_line) {
  UniqueFd fd = connect_to_holder(data_dir);
  if (!fd) return false;
  if (auto own = require_own_listener(fd.get(), data_dir); !own) return Error{own.error()};
  const std::string hello = Json{{"events", options.events}, {"lingerMs", options.linger_ms}}.dump() + "\n";
  if (!write_all(fd.get(), hello).ok()) return false;
  // Shared with the writer, which may be detached below and still use it after this function has
  // returned.
  struct Sent {
    std::mutex mu;
    std::set<std::string> due;  // the ids sent and not yet answered, as JSON
    bool input_over = false;
  };
  auto sent = std::make_shared<Sent>();
  // The requests go out on their own thread, so answers come back while the
  // input still runs.
  std::thread writer([sent, &requests, socket = fd.get()] {
    std::string line;
    // When the source ends, only the sending side is shut down: the holder sees the end of the
    // input while its answers can still come back.
    while (requests.next_line(line)) {
      auto read = records::parse_json_text(line);
      if (read && read->is_object() && read->contains("id")) {
        std::lock_guard lock(sent->mu);
        // Noted before the line is sent; otherwise a quick answer could come first and leave its
        // id due for good. The id is kept as JSON text, so 1 and "1" stay apart.
        sent->due.insert((*read)["id"].dump());
      }
      line += '\n';
      if (!write_all(socket, line).ok()) break;
    }
    ::shutdown(socket, SHUT_WR);
    std::lock_guard lock(sent->mu);
    sent->input_over = true;
  });
  FdLines lines(fd.get());
  std::string line;
  while (lines.next(line)) {
    auto read = records::parse_json_text(line);
    // An event is passed on but settles no call, even if it carries an id.
    if (read && read->is_object() && read->contains("id") && !read->contains("event")) {
      std::lock_guard lock(sent->mu);
      sent->due.erase((*read)["id"].dump());
    }
    on_line(line);
  }
  std::unique_lock lock(sent->mu);
  // A holder that went while the input still runs leaves the reader of the
  // input where it waits: the caller ends the process.
  if (sent->input_over) {
    // Setting input_over is the last thing the writer does, so this join does not wait for input.
    lock.unlock();
    writer.join();
    lock.lock();
  } else {
    writer.detach();
  }
  const std::string why = std::string(folder_owner_name(holder.kind)) + " (process " +
                          std::to_string(holder.pid) + "), which holds " + data_dir +
                          ", ended before it answered; the command may or may not have run.";
  for (const auto& id : sent->due) {
    // Parsed back from its text, so the id 7 returns as a number and not as "7".
    auto parsed = records::parse_json_text(id);
    on_line(Json{{"id", parsed ? std::move(*parsed) : Json(id)}, {"error", why}}.dump());
  }
  return true;
}

// Sets lock when the folder is now ours, refused alone when the folder itself fails the check, and
// holder when another process has the lock, with refused beside it if that process is foreign.
Expected<FolderClaim> claim_data_folder(const std::string& data_dir, FolderOwnerKind kind) {
  FolderClaim claim;
  if (auto own = require_own_data_folder(data_dir); !own) {
    claim.refused = own.error();
    return claim;
  }
  auto lock = InstanceLock::acquire(data_dir, kind);
  if (!lock) return Error{lock.error()};
  // An empty value, unlike an error, means that another process has the lock.
  if (*lock) {
    claim.lock = std::move(*lock);
    return claim;
  }
  // A holder writes its record right after it takes the lock.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // A pid of 0 stands for a record not yet written. The record is read at least once, then every
  // 10 ms for about a second.
  do {
    claim.holder = instance_lock_holder(data_dir);
    if (!claim.holder || claim.holder->pid != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < until);
  if (!claim.holder) claim.holder = FolderHolder{};
  claim.refused = foreign_holder_text(data_dir, *claim.holder);
  return claim;
}

namespace {

// The processes holding a lock on the file, as /proc/locks lists them.
std::vector<pid_t> lock_holders(const std::string& path) {
  struct stat st {};
  std::vector<pid_t> pids;
  if (::stat(path.c_str(), &st) != 0) return pids;
  char key[64];
  // Device in hex and inode in decimal, as the kernel prints them: device 8:1 with inode 5678
  // gives " 08:01:5678 ". The closing space keeps 5678 from matching 56789.
  std::snprintf(key, sizeof key, " %02x:%02x:%llu ", ::major(st.st_dev), ::minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  FILE* locks = std::fopen("/proc/locks", "re");
  if (!locks) return pids;
  char line[512];
  while (std::fgets(line, sizeof line, locks)) {
    const std::string_view text = line;
    const std::size_t at = text.find(key);
    // "->" marks a process still waiting for the lock, not one that holds it.
    if (at == std::string_view::npos || text.find("->") != std::string_view::npos) continue;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF": the id stands before the file.
    const std::size_t start = text.rfind(' ', at - 1);
    if (start == std::string_view::npos) continue;
    // `at` is the space before the device and `start` the one before the id, so the text between
    // them is "1234" in the line above.
    const long pid = std::strtol(std::string(text.substr(start + 1, at - start - 1)).c_str(), nullptr, 10);
    // An open file description's lock names no process (-1).
    if (pid > 0) pids.push_back(static_cast<pid_t>(pid));
  }
  std::fclose(locks);
  return pids;
}

// The program a process runs, when this user may read it.
std::string program_of(pid_t pid) {
  char target[4096];
  const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  std::string path(target, static_cast<std::size_t>(n));
  // Linux adds these 10 characters once the program's file is gone, as after an upgrade:
  // "/usr/bin/quarrow (deleted)" still gives "quarrow".
  if (path.ends_with(" (deleted)")) path.resize(path.size() - 10);
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

std::optional<std::string> foreign_holder_text(const std::string& data_dir, const FolderHolder& holder) {
  const std::string lock_file = join_path(data_dir, kInstanceLockFile);
  const std::vector<pid_t> holders = lock_holders(lock_file);
  // What cannot be looked at is taken as the record says.
  if (holders.empty()) return std::nullopt;
  // The recorded process is preferred if it is among the holders; otherwise the first one listed
  // is judged and named.
  pid_t pid = holders.front();
  for (pid_t p : holders)
    if (p == holder.pid) pid = p;
  struct stat st {};
  const bool seen = ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0;
  const std::string program = program_of(pid);
  const bool quarrow = program == "quarrow" || program == "quarrow-invoke";
  // A recorded pid must be the one holding the lock: with 1234 recorded and 1300 holding, the text
  // is returned even if 1300 is a Quarrow. Without a record (0) any Quarrow of this user's will
  // do. A process that has gone, or whose program cannot be read, does not pass.
  if ((pid == holder.pid || holder.pid == 0) && seen && st.st_uid == ::geteuid() && quarrow)
    return std::nullopt;
  const std::string who = seen ? account_text(st.st_uid) : std::string("an unknown user");
  const std::string named = program.empty() ? std::string() : " (" + program + ")";
  return "数据文件夹 " + data_dir + " 的锁由用户 " + who + " 的进程 " + std::to_string(pid) + named +
         " 持有，它不是你的 Quarrow：没有向它发送任何内容。The data folder " + data_dir +
         " is locked by process " + std::to_string(pid) + named + " of " + who +
         ", which is no Quarrow of yours: nothing was sent to it.";
}

std::string held_by_invoke_text(const std::string& data_dir, const FolderHolder& holder) {
  return "quarrow: " + std::string(folder_owner_name(holder.kind)) + " (process " +
         std::to_string(holder.pid) + ") holds the data folder " + data_dir +
         " and writes it; start Quarrow once it has ended, or run that work through Quarrow.\n";
}

}  // namespace quarrow::shell
