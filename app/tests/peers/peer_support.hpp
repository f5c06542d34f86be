#pragma once
// Test peers: the real Codex, Claude and Gemini CLIs installed by scripts/setup
// under app/tests/peers/node_modules, the loopback fake model server they talk
// to (fake_models.py), and a private HOME whose settings keep every CLI offline.
// Processes start through the process layer; this only prepares and watches them.
//
// A test needs python3.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/expected.hpp"
#include "platform/os_error.hpp"
#include "process/child_process.hpp"
#include "support/build_paths.hpp"
#include "support/python.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/time_bound.hpp"

namespace quarrow_test::peers {

using Json = nlohmann::json;
using Env = std::map<std::string, std::optional<std::string>>;
using Millis = std::chrono::milliseconds;
namespace qp = quarrow::process;

enum class Cli { codex, claude, gemini };

struct CliFacts {
  const char* name;
  // What --version prints for the version the lock file pins.
  const char* version_line;
};

inline const CliFacts& cli_facts(Cli cli) {
  static const CliFacts facts[] = {
      {"codex", "codex-cli 0.177.3"}, {"claude", "2.1.351 (Claude Code)"}, {"gemini", "0.72.0"}};
  return facts[static_cast<int>(cli)];
}
inline const char* cli_name(Cli cli) { return cli_facts(cli).name; }
inline const char* pinned_version_line(Cli cli) { return cli_facts(cli).version_line; }

inline std::string peers_dir() { return quarrow_test::source_dir() + "/app/tests/peers"; }
inline std::string peers_bin_dir() { return peers_dir() + "/node_modules/.bin"; }
inline std::string fixtures_dir() { return peers_dir() + "/fixtures"; }

// Written whole and renamed into place, so a reader never sees half a file.
inline void write_text(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::filesystem::rename(tmp, path);
}

// The CLI's program, or nothing when scripts/setup has not installed it. Claude's
// package ships a placeholder script until its platform binary is copied in.
inline std::optional<std::string> cli_program(Cli cli) {
  const std::string path = peers_bin_dir() + "/" + cli_name(cli);
  if (::access(path.c_str(), X_OK) != 0) return std::nullopt;
  if (cli == Cli::claude) {
    char magic[4] = {};
    std::ifstream(path, std::ios::binary).read(magic, sizeof magic);
    if (std::string(magic, sizeof magic) != "\177ELF") return std::nullopt;
  }
  return path;
}

inline std::string missing_cli_text(Cli cli) {
  return std::string(cli_name(cli)) + " is not installed under " + peers_bin_dir() + ": run scripts/setup";
}

// Fails the calling test when scripts/setup has not installed the CLI.
#define REQUIRE_CLI(cli)                                      \
  do {                                                        \
    if (!::quarrow_test::peers::cli_program(cli)) {           \
      FAIL() << ::quarrow_test::peers::missing_cli_text(cli); \
    }                                                         \
  } while (false)

// A fake model server named `var` with this script, for the test's length.
#define START_FAKE(var, script)                                          \
  auto var##_started = ::quarrow_test::peers::FakeModels::start(script); \
  ASSERT_TRUE(var##_started.ok()) << var##_started.error();              \
  ::quarrow_test::peers::FakeModels& var = **var##_started

// Reads a pipe until it ends or the stop token fires, without blocking past
// the token: a grandchild that keeps the pipe open cannot hang the owner.
inline void drain_pipe(int fd, std::stop_token stop, const std::function<void(std::string_view)>& on_piece) {
  char buffer[8192];
  while (!stop.stop_requested()) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return;
    if (ready == 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    on_piece(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

// Text gathered by a reader thread, read by the test thread.
class SharedBuffer {
 public:
  void append(std::string_view piece) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(piece);
  }
  std::string text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// ---- the fake model server ----

// fake_models.py as an owned child: started on a free loopback port, stopped
// (and reaped) by the destructor. The script and the request log live in a
// private folder; see the file's own help for the script's format.
class FakeModels {
 public:
  static quarrow::Expected<std::unique_ptr<FakeModels>> start(const Json& script = Json::object(),
                                                              Millis limit = Millis(20000)) {
    auto fake = std::unique_ptr<FakeModels>(new FakeModels());
    fake->set_script(script);
    qp::LaunchSpec spec;
    spec.program = quarrow_test::python3();
    spec.args = {peers_dir() + "/fake_models.py",
                 "--script",
                 fake->script_path(),
                 "--log",
                 fake->log_path(),
                 "--exit-on-stdin-eof"};
    spec.stdin_mode = qp::Stdio::Pipe;
    auto child = qp::spawn_child(spec);
    if (!child.ok()) return quarrow::Error{"cannot start the fake model server: " + child.error()};
    fake->child_ = std::move(*child);
    FakeModels* self = fake.get();
    fake->stderr_reader_ = std::jthread([self, fd = self->child_.stderr_fd.get()](std::stop_token stop) {
      drain_pipe(fd, stop, [self](std::string_view piece) { self->stderr_.append(piece); });
    });
    // The first line on standard output is the port.
    std::string first;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const int fd = fake->child_.stdout_fd.get();
    while (first.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return quarrow::Error{"the fake model server printed no port: " + fake->stderr_text()};
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return quarrow::Error{"the fake model server ended: " + fake->stderr_text()};
      first.append(buffer, static_cast<std::size_t>(n));
    }
    fake->port_ = std::atoi(first.c_str());
    if (fake->port_ <= 0) return quarrow::Error{"the fake model server printed no port: " + first};
    return fake;
  }

  ~FakeModels() { stop(); }
  FakeModels(const FakeModels&) = delete;
  FakeModels& operator=(const FakeModels&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::string& folder() const { return dir_.path(); }
  std::string script_path() const { return dir_.path() + "/script.json"; }
  std::string log_path() const { return dir_.path() + "/requests.jsonl"; }

  // Replaces the script; the server reads it again on its next request. The
  // n-th model request of a dialect keeps taking the n-th reply of its list.
  void set_script(const Json& script) { write_text(script_path(), script.dump(2)); }

  // Every request so far, oldest first (a line still being written is left out).
  std::vector<Json> requests() const {
    std::vector<Json> out;
    std::istringstream in(read_file(log_path()));
    for (std::string line; std::getline(in, line);) {
      Json value = Json::parse(line, nullptr, false);
      if (!value.is_discarded()) out.push_back(std::move(value));
    }
    return out;
  }

  // The requests that took a scripted reply ("openai", "anthropic", "gemini").
  std::vector<Json> model_requests(const std::string& dialect) const {
    std::vector<Json> out;
    for (auto& r : requests())
      if (r.value("dialect", Json()) == dialect && r.value("kind", "") == "model") out.push_back(r);
    return out;
  }

  // Waits until `done` holds for the log, or the limit passes.
  bool wait_for_requests(const std::function<bool(const std::vector<Json>&)>& done, Millis limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done(requests())) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(Millis(25));  // the log is a file; nothing to block on
    }
    return true;
  }

  // Waits until a model request of the dialect whose body holds `text` came in.
  bool wait_for_model_request(const std::string& dialect, const std::string& text, Millis limit) const {
    return wait_for_requests(
        [&](const std::vector<Json>& requests) {
          for (const auto& r : requests)
            if (r.value("dialect", Json()) == dialect && r.value("kind", "") == "model" &&
                r["body"].dump().find(text) != std::string::npos)
              return true;
          return false;
        },
        limit);
  }

  std::string stderr_text() const { return stderr_.text(); }

  // Standard input closing ends the server; one that hangs is killed.
  void stop() {
    if (!child_.process) return;
    child_.stdin_fd.reset();
    (void)child_.process->wait_for(Millis(5000));
    stderr_reader_.request_stop();
    if (stderr_reader_.joinable()) stderr_reader_.join();
    child_.process.reset();
  }

 private:
  FakeModels() = default;

  TempDir dir_;
  qp::SpawnedChild child_;
  SharedBuffer stderr_;
  std::jthread stderr_reader_;
  int port_ = 0;
};

// ---- the private offline HOME ----

struct OfflineOptions {
  // Gemini runs headless and over its agent protocol only in a trusted folder.
  bool trust_workspace = true;
  // Put node_modules/.bin first on PATH, so a program that looks the CLIs up by
  // name (Quarrow's own detection) finds these.
  bool clis_on_path = true;
  // Added to ~/.codex/config.toml after its top-level keys, before its tables.
  std::string codex_config_extra;
  // Merged into ~/.gemini/settings.json.
  Json gemini_settings_extra = Json::object();
  // How often codex asks again for a model stream that broke (0: it fails at once).
  int codex_stream_max_retries = 0;
  // Gemini starts a second Node process of itself to raise its heap limit, which
  // doubles the CPU of every start. Tests that stop the CLI keep it, so that
  // ending the whole tree of a real start stays covered.
  bool gemini_relaunch = false;
};

// One HOME for all three CLIs, pointed at one fake server, with a workspace
// folder (the CLIs' working folder) and a private TMPDIR inside. The
// environment also suits a Quarrow core that starts the CLIs itself.
class OfflineHome {
 public:
  explicit OfflineHome(int port, OfflineOptions options = {}) : port_(port), options_(std::move(options)) {
    std::filesystem::create_directories(workspace());
    std::filesystem::create_directories(tmp());
    write_codex_config();
    write_gemini_settings();
    build_env();
  }
  explicit OfflineHome(const FakeModels& fake, OfflineOptions options = {})
      : OfflineHome(fake.port(), std::move(options)) {}

  const std::string& home() const { return dir_.path(); }
  std::string workspace() const { return home() + "/work"; }
  std::string tmp() const { return home() + "/tmp"; }
  int port() const { return port_; }
  const Env& env() const { return env_; }
  // The key every CLI sends to the fake (Bearer, x-api-key, x-goog-api-key).
  static const char* api_key() { return "fake-key"; }

  // The CLI with `args`, run in the workspace with this environment; standard
  // input is /dev/null unless said otherwise (codex exec waits on an open one).
  qp::LaunchSpec command(Cli cli, std::vector<std::string> args,
                         qp::Stdio stdin_mode = qp::Stdio::Null) const {
    qp::LaunchSpec spec;
    spec.program = cli_program(cli).value_or(peers_bin_dir() + "/" + cli_name(cli));
    spec.args = std::move(args);
    spec.cwd = workspace();
    spec.env = env_;
    spec.stdin_mode = stdin_mode;
    return spec;
  }

  // ---- the command lines the runtimes use ----

  static std::vector<std::string> version_args(Cli cli) { return {cli == Cli::codex ? "-V" : "--version"}; }

  // One-shot, read-only, the prompt as one argument, plain text on stdout.
  static std::vector<std::string> one_shot_args(Cli cli, const std::string& prompt) {
    switch (cli) {
      case Cli::codex:
        return {"--ask-for-approval",
                "never",
                "exec",
                "--skip-git-repo-check",
                "--sandbox",
                "read-only",
                "--color",
                "never",
                prompt};
      case Cli::claude:
        return {"-p", prompt, "--output-format", "text", "--permission-mode", "plan"};
      case Cli::gemini:
        return {"-p", prompt, "--output-format", "text", "--approval-mode", "plan"};
    }
    return {};
  }

  // The machine protocols of the chat drivers: Codex app-server JSON-RPC,
  // Claude stream-json (one user message line in), Gemini's agent protocol.
  // Claude's mode decides whether tools ask: "default" asks for shell commands.
  static std::vector<std::string> protocol_args(Cli cli, const std::string& claude_mode = "default") {
    switch (cli) {
      case Cli::codex:
        return {"--enable",   "goals",    "--disable", "unbounded_connection_retries",
                "app-server", "--listen", "stdio://"};
      case Cli::claude:
        return {"-p",
                "--input-format",
                "stream-json",
                "--output-format",
                "stream-json",
                "--verbose",
                "--include-partial-messages",
                "--permission-prompt-tool",
                "stdio",
                "--permission-mode",
                claude_mode};
      case Cli::gemini:
        return {"--acp"};
    }
    return {};
  }

 private:
  void write_codex_config() const {
    const std::string url = "http://127.0.0.1:" + std::to_string(port_);
    // plugins: the curated-plugin sync asks github.com and chatgpt.com;
    // analytics: metrics go to ab.chatgpt.com. Both off keeps it offline.
    std::string text =
        "model = \"fake-model\"\n"
        "model_provider = \"fake\"\n"
        "check_for_update_on_startup = false\n" +
        options_.codex_config_extra +
        "\n[analytics]\nenabled = false\n"
        "\n[features]\nplugins = false\n"
        "\n[model_providers.fake]\n"
        "name = \"fake\"\n"
        "base_url = \"" +
        url +
        "/v1\"\n"
        "wire_api = \"responses\"\n"
        "env_key = \"FAKE_API_KEY\"\n"
        "request_max_retries = 0\n"
        "stream_max_retries = " +
        std::to_string(options_.codex_stream_max_retries) +
        "\n"
        "supports_websockets = false\n";
    write_text(home() + "/.codex/config.toml", text);
  }

  void write_gemini_settings() const {
    Json settings = {
        {"security", {{"auth", {{"selectedType", "gemini-api-key"}}}}},
        {"privacy", {{"usageStatisticsEnabled", false}}},
        {"telemetry", {{"enabled", false}}},
        // One attempt, as for the other two: a scripted error fails the run at
        // once instead of after minutes of retries.
        {"general",
         {{"enableAutoUpdate", false},
          {"enableAutoUpdateNotification", false},
          {"maxAttempts", 1},
          {"retryFetchErrors", false}}},
    };
    settings.merge_patch(options_.gemini_settings_extra);
    write_text(home() + "/.gemini/settings.json", settings.dump(2) + "\n");
  }

  void build_env() {
    // Whatever the machine sets for these CLIs (keys, endpoints, homes, proxies)
    // must not reach them: the fake is their only peer.
    // CI changes how some of them behave, so runs here and on CI agree.
    static const char* const kDropped[] = {"OPENAI_", "CODEX_",  "ANTHROPIC_", "CLAUDE",
                                           "GEMINI_", "GOOGLE_", "VERTEX",     "AWS_BEARER"};
    for (char** e = environ; e && *e; ++e) {
      const std::string entry(*e);
      const std::string name = entry.substr(0, entry.find('='));
      for (const char* prefix : kDropped)
        if (name.rfind(prefix, 0) == 0) env_[name] = std::nullopt;
    }
    env_["CI"] = std::nullopt;
    for (const char* proxy :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
      env_[proxy] = std::nullopt;
    env_["NO_PROXY"] = "127.0.0.1,localhost";
    env_["no_proxy"] = "127.0.0.1,localhost";

    const std::string url = "http://127.0.0.1:" + std::to_string(port_);
    env_["HOME"] = home();
    env_["TMPDIR"] = tmp();
    env_["XDG_CONFIG_HOME"] = home() + "/.config";
    env_["XDG_DATA_HOME"] = home() + "/.local/share";
    env_["XDG_CACHE_HOME"] = home() + "/.cache";
    env_["XDG_STATE_HOME"] = home() + "/.local/state";
    // Codex: the provider table names this variable.
    env_["FAKE_API_KEY"] = api_key();
    // Claude
    env_["ANTHROPIC_BASE_URL"] = url;
    env_["ANTHROPIC_API_KEY"] = api_key();
    env_["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = "1";
    env_["DISABLE_TELEMETRY"] = "1";
    env_["DISABLE_AUTOUPDATER"] = "1";
    env_["DISABLE_ERROR_REPORTING"] = "1";
    env_["CLAUDE_CODE_MAX_RETRIES"] = "0";
    // Gemini
    env_["GEMINI_API_KEY"] = api_key();
    env_["GOOGLE_GEMINI_BASE_URL"] = url;
    env_["NO_BROWSER"] = "true";
    if (options_.trust_workspace) env_["GEMINI_CLI_TRUST_WORKSPACE"] = "true";
    if (!options_.gemini_relaunch) env_["GEMINI_CLI_NO_RELAUNCH"] = "true";
    if (options_.clis_on_path) {
      const char* path = std::getenv("PATH");
      env_["PATH"] = peers_bin_dir() + (path && *path ? std::string(":") + path : std::string());
    }
  }

  TempDir dir_;
  int port_;
  OfflineOptions options_;
  Env env_;
};

// The offline HOME's variables set in this process for a scope, for code
// under test that starts the CLIs with this process's environment.
class ProcessEnv {
 public:
  explicit ProcessEnv(const Env& env) {
    for (const auto& [name, value] : env)
      vars_.push_back(std::make_unique<quarrow_test::ScopedEnv>(name, value));
  }

 private:
  std::vector<std::unique_ptr<quarrow_test::ScopedEnv>> vars_;
};

// ---- a machine-protocol session ----

// A CLI that speaks one JSON value per line on its standard streams. Every line
// in either direction is kept in the transcript ("> " sent, "< " received), so
// a test can save what the real CLI printed. The destructor kills the group.
class PeerSession {
 public:
  static quarrow::Expected<std::unique_ptr<PeerSession>> start(qp::LaunchSpec spec) {
    spec.stdin_mode = qp::Stdio::Pipe;
    spec.stdout_mode = qp::Stdio::Pipe;
    spec.stderr_mode = qp::Stdio::Pipe;
    auto child = qp::spawn_child(spec);
    if (!child.ok()) return quarrow::Error{"cannot start " + spec.program + ": " + child.error()};
    auto session = std::unique_ptr<PeerSession>(new PeerSession());
    session->child_ = std::move(*child);
    PeerSession* self = session.get();
    self->stdout_reader_ = std::jthread([self, fd = self->child_.stdout_fd.get()](std::stop_token stop) {
      // Answers are whole lines however long (a large index is tens of MB).
      qp::LineSplitter lines([self](std::string line) { self->take_line(std::move(line)); },
                             std::size_t{1} << 30);
      drain_pipe(fd, stop, [&](std::string_view piece) { lines.feed(piece); });
      lines.finish();
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->stdout_ended_ = true;
      self->arrived_.notify_all();
    });
    self->stderr_reader_ = std::jthread([self, fd = self->child_.stderr_fd.get()](std::stop_token stop) {
      drain_pipe(fd, stop, [self](std::string_view piece) { self->stderr_.append(piece); });
    });
    return session;
  }

  ~PeerSession() {
    if (child_.process) child_.process->kill_tree();
    stdout_reader_.request_stop();
    stderr_reader_.request_stop();
    if (stdout_reader_.joinable()) stdout_reader_.join();
    if (stderr_reader_.joinable()) stderr_reader_.join();
    if (child_.process) (void)child_.process->wait_for(Millis(5000));
  }
  PeerSession(const PeerSession&) = delete;
  PeerSession& operator=(const PeerSession&) = delete;

  // Compact JSON (members in key order) and "\n".
  quarrow::Status send(const Json& message) { return send_line(message.dump()); }

  quarrow::Status send_line(const std::string& line) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      transcript_.push_back("> " + line);
    }
    const std::string bytes = line + "\n";
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(child_.stdin_fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return quarrow::Error{"cannot write to the CLI: " + quarrow::os_error_text(errno)};
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

  // The next line from the CLI (a JSON value, or the raw text as a JSON string
  // when it is none); nothing when the limit passes or the output has ended.
  std::optional<Json> next(Millis limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, limit, [&] { return !pending_.empty() || stdout_ended_; });
    if (pending_.empty()) return std::nullopt;
    Json value = std::move(pending_.front());
    pending_.pop_front();
    return value;
  }

  // Reads on until a line satisfies `match`; the lines before it are passed to
  // `seen` (when given) and are not returned again.
  std::optional<Json> wait_for(const std::function<bool(const Json&)>& match, Millis limit,
                               const std::function<void(const Json&)>& seen = {}) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      auto value = next(left);
      if (!value) return std::nullopt;
      if (match(*value)) return value;
      if (seen) seen(*value);
    }
  }

  // The JSON-RPC reply with this id.
  std::optional<Json> wait_for_reply(const Json& id, Millis limit,
                                     const std::function<void(const Json&)>& seen = {}) {
    return wait_for(
        [&](const Json& m) {
          return m.is_object() && m.contains("id") && m["id"] == id && !m.contains("method");
        },
        limit, seen);
  }

  void close_stdin() { child_.stdin_fd.reset(); }

  // Closes standard input and waits for the exit; past the limit the group is
  // killed. The exit code (128 + N for a signal).
  quarrow::Expected<qp::WaitResult> finish(Millis limit) {
    close_stdin();
    auto waited = child_.process->wait_for(limit);
    stdout_reader_.request_stop();
    stderr_reader_.request_stop();
    return waited;
  }

  pid_t pid() const { return child_.process->pid(); }
  std::string stderr_text() const { return stderr_.text(); }

  std::vector<std::string> transcript() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return transcript_;
  }
  std::string transcript_text() const {
    std::string out;
    for (const auto& line : transcript()) out += line + "\n";
    return out;
  }

 private:
  PeerSession() = default;

  void take_line(std::string line) {
    Json value = Json::parse(line, nullptr, false);
    if (value.is_discarded()) value = line;
    std::lock_guard<std::mutex> lock(mutex_);
    transcript_.push_back("< " + line);
    pending_.push_back(std::move(value));
    arrived_.notify_all();
  }

  qp::SpawnedChild child_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Json> pending_;
  std::vector<std::string> transcript_;
  bool stdout_ended_ = false;
  SharedBuffer stderr_;
  std::jthread stdout_reader_;
  std::jthread stderr_reader_;
};

// Processes whose environment holds HOME=`home`: whatever a CLI of that home
// started, also outside its process group. A run that was ended leaves none.
inline std::vector<pid_t> processes_of_home(const std::string& home) {
  std::vector<pid_t> out;
  const std::string needle = std::string("HOME=") + home + '\0';
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string environ_text = read_file(e.path().string() + "/environ") + '\0';
    if (environ_text.find(needle) == 0 || environ_text.find('\0' + needle) != std::string::npos)
      out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

// Waits (a killed group takes a moment to go) until no process of `home` is
// left; false when some still run at the limit.
inline bool home_processes_gone(const std::string& home, Millis limit = quarrow_test::kVerdictWait) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!processes_of_home(home).empty()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(Millis(20));  // /proc offers nothing to block on
  }
  return true;
}

// ---- fixtures ----

// With QUARROW_RECORD_PEER_FIXTURES=1 a smoke run writes what the real CLIs
// printed into app/tests/peers/fixtures, for parser tests of later areas.
inline bool recording_fixtures() {
  const char* v = std::getenv("QUARROW_RECORD_PEER_FIXTURES");
  return v && std::string(v) == "1";
}

inline void record_fixture(const std::string& name, const std::string& text) {
  if (recording_fixtures()) write_text(fixtures_dir() + "/" + name, text);
}

// The newest regular file below `dir` whose name ends with `suffix`.
inline std::optional<std::string> newest_file(const std::string& dir, const std::string& suffix) {
  std::optional<std::string> best;
  std::filesystem::file_time_type best_time{};
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) return std::nullopt;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
    const std::string p = e.path().string();
    if (!e.is_regular_file() || p.size() < suffix.size() ||
        p.compare(p.size() - suffix.size(), suffix.size(), suffix))
      continue;
    if (!best || e.last_write_time() > best_time) {
      best = p;
      best_time = e.last_write_time();
    }
  }
  return best;
}

}  // namespace quarrow_test::peers
