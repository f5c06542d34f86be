// quarrow-invoke: starts the native core as the program does, runs one command
// through the program's dispatcher and prints its answer.
//
//   quarrow-invoke [--events] [--wait-ms N] NAME ['JSON' | -]
//   quarrow-invoke --session [--wait-ms N]
//   quarrow-invoke --describe | --help | --version
//
// The result goes to standard output as compact JSON (exit 0), an error text to
// standard error (exit 1). With --events every pushed event is printed first,
// one {"event":...,"payload":...} line each; --wait-ms keeps the program (and
// the work the command started) running that long after the answer. "-" reads
// the arguments from standard input, for those too long for a command line.
// --describe prints the command table as JSON without starting anything.
//
// --session keeps one core for many commands, as the page uses it: each
// standard-input line {"id":ID,"cmd":NAME,"args":{...}} is dispatched as soon
// as it is read, each answer is one line {"id":ID,"result":VALUE} or
// {"id":ID,"error":TEXT}, and every pushed event one {"event":...} line. At
// the end of the input it waits for the answers still due and N ms more.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/app_assembly.hpp"
#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "core/startup.hpp"
#include "platform/atomic_file.hpp"
#include "platform/child_reaper.hpp"
#include "platform/data_dir.hpp"
#include "platform/event_fan_out.hpp"
#include "platform/freed_memory.hpp"
#include "platform/instance_lock.hpp"
#include "platform/recording_event_sink.hpp"
#include "platform/version.hpp"
#include "records/record_kit.hpp"
#include "shell/folder_owner.hpp"
#include "shell/native_window.hpp"
#include "shell/page_contract.hpp"
#include "turns/reply_records.hpp"
#include "workspace/pickers.hpp"

namespace {

constexpr const char* kUsage = "usage: quarrow-invoke [--events] [--wait-ms N] NAME ['JSON']";

constexpr const char* kHelp =
    "Runs one Quarrow command through the program's dispatcher, with the program's\n"
    "data directory and start-up (QUARROW_DATA_DIR moves the data directory).\n"
    "\n"
    "  quarrow-invoke [--events] [--wait-ms N] NAME ['JSON' | -]\n"
    "  quarrow-invoke --session [--wait-ms N]\n"
    "  quarrow-invoke --describe | --help | --version\n"
    "\n"
    "  JSON         the named arguments as one object (default {}); - reads them from standard input\n"
    "  --events     print every pushed event as {\"event\":...,\"payload\":...} before the result\n"
    "  --wait-ms N  keep running N milliseconds after the answer, for the work the command started\n"
    "  --describe   print the command table as JSON: names, how they run, argument keys and kinds\n"
    "  --session    one command per standard-input line {\"id\":ID,\"cmd\":NAME,\"args\":{...}}, answered\n"
    "               {\"id\":ID,\"result\":VALUE} or {\"id\":ID,\"error\":TEXT} in any order, events as with\n"
    "               --events; at the end of the input it waits for the answers due, then N ms (--wait-ms)\n"
    "\n"
    "The result goes to standard output as compact JSON (exit 0), an error text to standard\n"
    "error (exit 1); a wrong use of quarrow-invoke itself exits 2.\n";

// Before start-up: nothing is running yet that would need stopping.
[[noreturn]] void usage_error(std::string_view detail) {
  std::cerr << "quarrow-invoke: " << detail << "\n" << kUsage << "\n";
  std::exit(2);
}

// One locked run of stdio calls per line: lines from the answering threads and
// the event sink never interleave.
void write_line(std::initializer_list<std::string_view> pieces) {
  ::flockfile(stdout);
  for (std::string_view piece : pieces) ::fwrite_unlocked(piece.data(), 1, piece.size(), stdout);
  ::fputc_unlocked('\n', stdout);
  ::fflush_unlocked(stdout);
  ::funlockfile(stdout);
}

// An answer is written in its pieces: it runs to megabytes, and a line made of
// it first copied all of it again.
void write_answer(const nlohmann::json& id, const quarrow::CallAnswer& answer) {
  if (answer.resolved) {
    const std::string shown_id = id.dump();
    write_line({"{\"id\":", shown_id, ",\"result\":", answer.text, "}"});
    return;
  }
  write_line({nlohmann::json{{"id", id}, {"error", answer.text}}.dump()});
}

// Standard input read in blocks: a std::cin synced with stdio hands over one
// character a call, which cost more than the commands a session drives.
class StdinBlocks {
 public:
  // The next line without its "\n"; false at the end of the input.
  bool next_line(std::string& line) {
    for (;;) {
      const std::size_t lf = pending_.find('\n', scanned_);
      if (lf != std::string::npos) {
        line.assign(pending_, start_, lf - start_);
        start_ = scanned_ = lf + 1;
        return true;
      }
      scanned_ = pending_.size();
      if (!fill()) {
        if (start_ == pending_.size()) return false;
        line.assign(pending_, start_, std::string::npos);
        start_ = scanned_ = pending_.size();
        return true;
      }
    }
  }

  // Everything still unread.
  std::string rest() {
    while (fill()) {
    }
    std::string out = pending_.substr(start_);
    start_ = scanned_ = pending_.size();
    return out;
  }

  bool failed() const { return failed_; }

 private:
  bool fill() {
    if (ended_) return false;
    if (start_ > 0 && start_ * 2 >= pending_.size()) {
      pending_.erase(0, start_);
      scanned_ -= start_;
      start_ = 0;
    }
    char block[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = n < 0;
        ended_ = true;
        return false;
      }
      pending_.append(block, static_cast<std::size_t>(n));
      return true;
    }
  }

  std::string pending_;
  std::size_t start_ = 0;    // where the next line begins
  std::size_t scanned_ = 0;  // searched for "\n" up to here
  bool ended_ = false;
  bool failed_ = false;
};

// The calls whose answers are still due.
class DueAnswers {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++due_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--due_ == 0) settled_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [&] { return due_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable settled_;
  long due_ = 0;
};

// A pipe's room is 64 KiB by default: an answer of tens of megabytes then
// crossed it in hundreds of turns between this writer and the reader, which
// took longer than making the answer. A larger room, where the system grants
// it, lets each turn carry a megabyte.
void widen_output_pipe() {
  constexpr int kPipeBytes = 1 << 20;
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode))
    ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kPipeBytes);
}

int run_session(quarrow::commands::CommandDispatcher& dispatcher, long wait_ms) {
  widen_output_pipe();
  auto due = std::make_shared<DueAnswers>();
  StdinBlocks input;
  for (std::string line; input.next_line(line);) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto read = quarrow::records::parse_json_text(line);
    nlohmann::json request = read ? std::move(*read) : nlohmann::json();
    const bool shaped = request.is_object() && request.contains("id") && request["cmd"].is_string() &&
                        (!request.contains("args") || request["args"].is_object());
    if (!shaped) {
      write_answer(nullptr, {false, "a session line is {\"id\":ID,\"cmd\":NAME,\"args\":{...}}"});
      continue;
    }
    const std::string name = request["cmd"];
    const nlohmann::json id = request["id"];
    due->add();
    quarrow::AnswerOnce reply(
        [due, id](quarrow::CallAnswer answer) {
          write_answer(id, answer);
          due->done();
        },
        "task `" + name + "` was cancelled");
    quarrow::commands::PageCall call{name, request.value("args", nlohmann::json::object()), reply};
    if (!dispatcher.dispatch_command(std::move(call)))
      reply.reject(quarrow::commands::command_not_found_text(name));
  }
  due->wait();
  if (wait_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  return 0;
}

// Lines of a call made here, for the holder of the folder.
class OneLine final : public quarrow::shell::LineSource {
 public:
  explicit OneLine(std::string line) : line_(std::move(line)) {}
  bool next_line(std::string& line) override {
    if (given_) return false;
    given_ = true;
    line = line_;
    return true;
  }

 private:
  std::string line_;
  bool given_ = false;
};

class StdinLines final : public quarrow::shell::LineSource {
 public:
  bool next_line(std::string& line) override { return input_.next_line(line); }

 private:
  StdinBlocks input_;
};

// Hands this run's command (or the session's lines) to the folder's holder
// and prints what comes back as if it ran here; the exit status, or none
// when the holder does not answer on its socket.
std::optional<int> forward(const std::string& dir, const quarrow::FolderHolder& holder, bool session,
                           const std::string& name, const nlohmann::json& args, bool print_events,
                           long wait_ms) {
  quarrow::shell::ForwardOptions options{print_events, wait_ms};
  if (session) {
    StdinLines input;
    const auto reached = quarrow::shell::forward_to_holder(dir, holder, input, options,
                                                           [](std::string_view line) { write_line({line}); });
    if (!reached) {
      std::cerr << "quarrow-invoke: " << reached.error() << "\n";
      return 1;
    }
    if (!*reached) return std::nullopt;
    // The input may still be read on another thread when the holder went.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  OneLine call(nlohmann::json{{"id", 1}, {"cmd", name}, {"args", args}}.dump());
  const std::string answered = "{\"id\":1,\"result\":";
  std::optional<std::string> result;
  std::optional<std::string> error;
  const auto reached =
      quarrow::shell::forward_to_holder(dir, holder, call, options, [&](std::string_view line) {
        if (line.rfind(answered, 0) == 0 && line.size() > answered.size()) {
          result = std::string(line.substr(answered.size(), line.size() - answered.size() - 1));
          return;
        }
        auto read = quarrow::records::parse_json_text(line);
        if (!read || !read->is_object()) return;
        if (read->contains("event")) {
          if (print_events) write_line({line});
        } else if ((*read)["id"] == 1 && (*read)["error"].is_string()) {
          error = (*read)["error"].get<std::string>();
        }
      });
  if (!reached) {
    std::cerr << "quarrow-invoke: " << reached.error() << "\n";
    return 1;
  }
  if (!*reached) return std::nullopt;
  if (result) {
    std::fwrite(result->data(), 1, result->size(), stdout);
    std::fwrite("\n", 1, 1, stdout);
    std::fflush(stdout);
    return 0;
  }
  std::cerr << error.value_or("quarrow-invoke: no answer came") << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  quarrow::keep_little_freed_memory();
  bool print_events = false;
  bool session = false;
  long wait_ms = 0;
  std::string name;
  std::string json_text = "{}";
  int positional = 0;
  if (argc == 2) {
    std::string_view only = argv[1];
    if (only == "--help") {
      std::cout << kUsage << "\n\n" << kHelp;
      return 0;
    }
    if (only == "--version") {
      std::cout << "quarrow-invoke " << quarrow::kQuarrowVersion << "\n";
      return 0;
    }
    if (only == "--describe") {
      std::cout << quarrow::shell::page_contract_json() << "\n";
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (positional == 0 && arg == "--events") {
      print_events = true;
    } else if (positional == 0 && arg == "--session") {
      session = print_events = true;
    } else if (positional == 0 && arg == "--wait-ms") {
      if (i + 1 >= argc) usage_error("--wait-ms needs a number of milliseconds");
      char* end = nullptr;
      wait_ms = std::strtol(argv[++i], &end, 10);
      if (!end || *end != '\0' || wait_ms < 0) usage_error("--wait-ms needs a number of milliseconds");
    } else if (positional == 0) {
      name = arg;
      ++positional;
    } else if (positional == 1) {
      json_text = arg;
      ++positional;
    } else {
      usage_error("too many arguments");
    }
  }
  if (session && positional > 0) usage_error("--session reads its commands from standard input");
  if (!session && positional == 0) usage_error("missing command name");
  if (positional == 2 && json_text == "-") {
    StdinBlocks input;
    json_text = input.rest();
    if (input.failed()) usage_error("cannot read the arguments from standard input");
  }

  auto args = quarrow::records::parse_json_text(session ? std::string("{}") : json_text);
  if (!args) usage_error("the arguments are not JSON: " + args.error());

  // One process writes a data folder: whoever holds it runs the commands,
  // this one's too (shell/folder_owner.hpp).
  auto dir = quarrow::resolve_data_dir();
  if (!dir) (void)quarrow::core::start_core_or_exit(nullptr, {}, {});
  std::optional<quarrow::InstanceLock> folder;
  const auto kind = session ? quarrow::FolderOwnerKind::session : quarrow::FolderOwnerKind::invoke;
  const auto give_up = std::chrono::steady_clock::now() + quarrow::shell::kOwnerWait;
  for (;;) {
    auto claim = quarrow::shell::claim_data_folder(*dir, kind);
    if (!claim) {
      std::cerr << "quarrow-invoke: cannot lock " << *dir << ": " << claim.error() << "; nothing was run\n";
      return 1;
    }
    if (claim->refused) {
      std::cerr << "quarrow-invoke: " << *claim->refused << "\n";
      return 1;
    }
    if (claim->lock) {
      folder = std::move(claim->lock);
      break;
    }
    // A session never joins a one-shot: the one-shot would stay for the
    // session's whole length, its own answer held back. It waits for the
    // one-shot's command to end and then holds the folder itself.
    const bool waits_for_it = session && claim->holder->kind == quarrow::FolderOwnerKind::invoke;
    if (!waits_for_it)
      if (auto forwarded = forward(*dir, *claim->holder, session, name, *args, print_events, wait_ms))
        return *forwarded;
    if (std::chrono::steady_clock::now() >= give_up) {
      std::cerr << "quarrow-invoke: " << quarrow::folder_owner_name(claim->holder->kind) << " (process "
                << claim->holder->pid << ") holds " << *dir
                << (waits_for_it ? " and its command has not ended" : " but does not answer on its socket")
                << "; nothing was run\n";
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // This process owns the folder now: what an interrupted write left goes.
  quarrow::remove_interrupted_writes(*dir);

  // The pickers show the toolkit's file chooser when there is a display.
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display && *display) || (wayland && *wayland))
    quarrow::workspace::set_native_picker(quarrow::shell::pick_with_toolkit);

  // A page's session holds its children's trees as the program does.
  if (session) quarrow::hold_orphans();
  auto events = std::make_shared<quarrow::RecordingEventSink>(print_events ? stdout : nullptr);
  // The events go to this process's output and to the clients of the folder's socket.
  auto heard = std::make_shared<quarrow::EventFanOut>(events);
  quarrow::core::StartedCore core = quarrow::core::start_core_or_exit(
      heard.get(), quarrow::commands::area_startup_steps(), quarrow::core::StartOptions{.owns_folder = true});
  // The areas' workers start as in the program, so --wait-ms sees their work.
  if (auto ready = quarrow::core::run_setup_steps(*core.store, heard); !ready) {
    std::cerr << "error while running the application: " << ready.error() << "\n";
    return quarrow::core::kFatalStartupExitCode;
  }

  // Leaving main stops everything through destructors: the folder's socket
  // first, the dispatcher's runtime next, then the store with the threads its
  // terminals and runs own.
  quarrow::commands::CommandDispatcher dispatcher(core.store, quarrow::commands::AppHandle{heard});
  auto socket = quarrow::shell::CommandSocket::listen(
      *dir, [&dispatcher](const std::string& cmd, nlohmann::json call_args, quarrow::AnswerOnce answer) {
        if (!dispatcher.dispatch_command(quarrow::commands::PageCall{cmd, std::move(call_args), answer}))
          answer.reject(quarrow::commands::command_not_found_text(cmd));
      });
  if (!socket) {
    std::cerr << "quarrow-invoke: cannot listen in " << *dir << ": " << socket.error() << "\n";
  } else {
    heard->add(*socket);
  }
  // Before it leaves, the holder answers the later ones that came to it.
  auto serve_the_rest = [&] {
    if (!socket) return;
    (*socket)->stop_listening();
    (*socket)->wait_for_connections();
  };
  if (session) {
    const int status = run_session(dispatcher, wait_ms);
    // What the store refused of a reply goes once more before the session leaves.
    quarrow::turns::write_unwritten_ends();
    events->stop_echo();
    serve_the_rest();
    return status;
  }
  auto answer = dispatcher.invoke(name, std::move(*args));
  if (!answer) {
    std::cerr << quarrow::commands::command_not_found_text(name) << "\n";
    serve_the_rest();
    return 1;
  }
  if (wait_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  // Events go before the result; what the stopping threads still send is not printed.
  events->stop_echo();
  serve_the_rest();
  if (answer->resolved) {
    std::fwrite(answer->text.data(), 1, answer->text.size(), stdout);
    std::fwrite("\n", 1, 1, stdout);
    std::fflush(stdout);
    return 0;
  }
  std::cerr << answer->text << "\n";
  return 1;
}
