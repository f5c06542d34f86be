// Calls that wait on something that never answers, with the real program: they
// leave terminals, state and settings answering, and quitting still ends the
// program in time with no process it started left behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_runtime.hpp"
#include "platform/credential_store.hpp"
#include "shell/headless_quarrow.hpp"
#include "shell/loopback_client.hpp"
#include "shell/shell_app.hpp"
#include "support/dripping_server.hpp"
#include "support/fake_keyring.hpp"
#include "support/process_state.hpp"
#include "support/programs.hpp"
#include "support/silent_host.hpp"
#include "support/stalled_mount.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace fs = std::filesystem;
using namespace quarrow_test::loopback;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

std::string small_file(const std::string& path) {
  return quarrow_test::read_file(path);  // /proc files: empty when the process is gone
}

// Every live process whose environment carries a tree mark of the run `pid`
// (a run that writes marks its tree with a leading "w").
std::vector<pid_t> marked_by(pid_t pid) {
  const std::string needle = std::string("QUARROW_TREE=") + std::to_string(pid) + ".";
  const std::string writes = std::string("QUARROW_TREE=w") + std::to_string(pid) + ".";
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = small_file("/proc/" + name + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || stat.substr(close + 2, 1) == "Z") continue;
    std::string env = small_file("/proc/" + name + "/environ");
    for (std::size_t at = 0; at < env.size(); at = env.find('\0', at) + 1) {
      if (env.compare(at, needle.size(), needle) == 0 || env.compare(at, writes.size(), writes) == 0) {
        out.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
      if (env.find('\0', at) == std::string::npos) break;
    }
  }
  return out;
}

// The live descendants of `pid`.
std::vector<pid_t> descendants_of(pid_t pid) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = small_file("/proc/" + name + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (state != "Z") children.emplace(ppid, static_cast<pid_t>(std::stol(name)));
  }
  std::vector<pid_t> out, queue{pid};
  while (!queue.empty()) {
    pid_t p = queue.back();
    queue.pop_back();
    auto [a, b] = children.equal_range(p);
    for (auto it = a; it != b; ++it) {
      out.push_back(it->second);
      queue.push_back(it->second);
    }
  }
  return out;
}

// True when a thread of `pid` sleeps in a kernel function named with one of
// `words` (where the kernel shows it).
bool sleeps_in(pid_t pid, std::initializer_list<std::string_view> words) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& t : fs::directory_iterator(tasks)) {
    const std::string wchan = small_file(t.path().string() + "/wchan");
    for (std::string_view word : words)
      if (wchan.find(word) != std::string::npos) return true;
  }
  return false;
}

// Opening a FIFO nobody writes to.
bool waits_on_a_fifo(pid_t pid) { return sleeps_in(pid, {"fifo", "partner"}); }

// The program on a private home with a repository whose remote never answers
// and a FIFO inside it, and one page connected to it.
class StuckCalls : public ::testing::Test {
 public:
  void SetUp() override {
    for (const char* dir : {"home", "xdg", "data"}) fs::create_directories(root / dir);
    fs::create_directories(repo);
    std::map<std::string, std::optional<std::string>> env{{"HOME", (root / "home").string()}};
    for (std::vector<std::string> git :
         {std::vector<std::string>{"init", "-q"},
          {"remote", "add", "origin", "git://127.0.0.1:" + std::to_string(remote.port()) + "/silent"},
          {"config", "user.name", "Test"},
          {"config", "user.email", "test@example.com"}}) {
      git.insert(git.begin(), {quarrow_test::program_on_path("git"), "-C", repo.string()});
      ASSERT_EQ(quarrow_test::run_child(git, env, scratch.path()).exit_code, 0);
    }
    ASSERT_EQ(::mkfifo((repo / "pipe.txt").c_str(), 0600), 0);

    before_start();
    started_at = Clock::now();
    quarrow = std::make_unique<quarrow_test::HeadlessQuarrow>(root, std::vector<std::string>{"--headless"},
                                                              std::nullopt, extra_env());
    ASSERT_TRUE(quarrow->started()) << "quarrow did not start";
    ws = open_launched_page(ioc, quarrow->host(), quarrow->url());
    ASSERT_NE(ws, nullptr);
  }

  virtual std::map<std::string, std::string> extra_env() { return {}; }
  virtual void before_start() {}

  int send(const std::string& cmd, json args) {
    const int id = next_id++;
    send_json(*ws, {{"id", id}, {"cmd", cmd}, {"args", std::move(args)}});
    return id;
  }
  // The answer to call `id`, passing over events and keeping other calls' answers.
  json answer(int id) {
    if (auto it = early.find(id); it != early.end()) {
      json msg = std::move(it->second);
      early.erase(it);
      return msg;
    }
    for (;;) {
      json msg = read_json(*ws);
      if (!msg.contains("id") || !msg["id"].is_number_integer()) continue;
      const int of = msg["id"].get<int>();
      if (of == id) return msg;
      early[of] = std::move(msg);
    }
  }
  json call(const std::string& cmd, json args) { return answer(send(cmd, std::move(args))); }

  int fetch() { return send("fetch_git", {{"projectRoot", repo.string()}, {"remote", "origin"}}); }
  int preview_fifo() {
    return send("read_workspace_preview_file",
                {{"projectRoot", repo.string()}, {"relativePath", "pipe.txt"}});
  }
  void open_terminal() {
    json opened =
        call("ensure_pty_session",
             {{"request", {{"terminalTabId", "tab-1"}, {"cwd", repo.string()}, {"cols", 80}, {"rows", 24}}}});
    ASSERT_TRUE(opened.contains("result")) << opened.dump();
  }
  json type(const std::string& text) {
    return call("write_pty_input", {{"request", {{"terminalTabId", "tab-1"}, {"data", text}}}});
  }
  // Held behind a fetch (its idle limit is two minutes), a FIFO's open (for
  // ever) or a stalled check, a call would not come back within the verdict's wait.
  void expect_the_core_answers() {
    const std::vector<std::pair<std::string, std::function<json()>>> quick = {
        {"write_pty_input", [&] { return type("true\n"); }},
        {"get_settings", [&] { return call("get_settings", json::object()); }},
        {"load_terminal_state", [&] { return call("load_terminal_state", json::object()); }},
    };
    for (const auto& [name, run] : quick) {
      for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        json reply = run();
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
        EXPECT_TRUE(reply.contains("result")) << name << ": " << reply.dump();
        EXPECT_LT(took, quarrow_test::kVerdictWait) << name;
      }
    }
  }

  // The quit deadline ends the program whatever still waits; without it a
  // stuck call would hold it until the test gives up.
  void expect_a_quit_in_time(const std::string& what = "") {
    const auto give_up = 4 * quarrow::shell::kQuitLimit;
    const auto asked = Clock::now();
    const int status = quarrow->terminate(give_up);
    ASSERT_GE(status, 0) << "still running " << give_up.count() << " ms after SIGTERM";
    EXPECT_EQ(status, 0) << what;
    EXPECT_LT(Clock::now() - asked, quarrow_test::half_of(give_up)) << what;
  }

  quarrow_test::TempDir scratch{"quarrow-stuck"};
  fs::path root = scratch.path();
  fs::path repo = root / "home" / "repo";
  quarrow_test::SilentHost remote;
  // Processes that left their trees (forked twice, setsid, no environment).
  std::vector<pid_t> escaped;
  Clock::time_point started_at;
  std::unique_ptr<quarrow_test::HeadlessQuarrow> quarrow;
  net::io_context ioc;
  std::unique_ptr<Socket> ws;
  int next_id = 1;
  std::map<int, json> early;
};

TEST_F(StuckCalls, SixteenHangingCallsLeaveTerminalsStateAndSettingsAnswering) {
  open_terminal();
  for (int i = 0; i < 8; ++i) {
    fetch();
    preview_fifo();
  }
  // Every fetch is in flight: its git holds a connection the remote never answers.
  ASSERT_TRUE(quarrow_test::wait_until([&] { return remote.accepted() >= 8; }, std::chrono::seconds(20)))
      << remote.accepted() << " of 8 fetches reached the remote";

  expect_the_core_answers();
}

// 16 update checks against a feed that sends a byte now and then: none of
// them holds a worker that terminals, state and settings need.
class StalledUpdater : public StuckCalls {
 public:
  std::map<std::string, std::string> extra_env() override {
    return {{"QUARROW_UPDATER_ENDPOINT", feed.url("latest.json")}, {"QUARROW_UPDATER_PUBKEY", "a-key"}};
  }
  quarrow_test::DrippingServer feed;
};

TEST_F(StalledUpdater, SixteenChecksLeaveEveryOtherCallAnswering) {
  open_terminal();
  std::vector<int> checks;
  for (int i = 0; i < 16; ++i) checks.push_back(send("plugin:updater|check", json::object()));
  ASSERT_TRUE(quarrow_test::wait_until([&] { return feed.accepted() >= 1; }, std::chrono::seconds(20)));
  expect_the_core_answers();
  // They wait together on one read of the feed (which ends at the check's
  // limit with its reason: the updater's own test shows that).
  EXPECT_EQ(feed.accepted(), 1u);
}

// A credential store that is out of order, with settings that hold secrets
// to look up: a password login and a provider's key.
class BrokenKeyring : public StuckCalls {
 public:
  explicit BrokenKeyring(quarrow_test::FakeKeyring::Mode mode) : keyring(mode) {}
  std::map<std::string, std::string> extra_env() override {
    return {{"DBUS_SESSION_BUS_ADDRESS", keyring.address()}};
  }
  void before_start() override {
    ASSERT_FALSE(keyring.address().empty()) << "no private bus with the fake keyring";
    quarrow_test::write_file((root / "data" / "settings.json").string(), settings_with_secrets("").dump(2));
  }
  // Settings whose secrets live in the store (the file holds them empty).
  json settings_with_secrets(const std::string& key) const {
    return {{"cliPaths", {{"codex", "auto"}, {"claude", "auto"}, {"gemini", "auto"}}},
            {"projectRoot", repo.string()},
            {"maxTurnsPerAgent", 50},
            {"maxOutputCharsPerTurn", 100000},
            {"processTimeoutMs", 300000},
            {"sshConnections",
             {{{"id", "c1"},
               {"name", "box"},
               {"host", "127.0.0.1"},
               {"port", 22},
               {"username", "me"},
               {"authMode", "password"},
               {"password", ""},
               {"createdAt", "x"},
               {"updatedAt", "y"}}}},
            {"claudeProviders",
             {{{"id", "p1"}, {"name", "p"}, {"baseUrl", "http://127.0.0.1:9"}, {"apiKey", key}}}}};
  }
  json secrets_status() { return call("get_secrets_status", json::object()); }
  quarrow_test::FakeKeyring keyring;
};

class SilentKeyring : public BrokenKeyring {
 public:
  SilentKeyring() : BrokenKeyring(quarrow_test::FakeKeyring::Mode::Silent) {}
};

// A keyring that takes calls and never answers: the start waits for none of
// them, every call answers at once, the page hears the secrets are loading and
// then why they are unavailable, and quitting ends in time.
TEST_F(SilentKeyring, StartUpAndQuitWaitForNone) {
  json first = call("get_settings", json::object());
  const auto answered = Clock::now() - started_at;
  ASSERT_TRUE(first.contains("result")) << first.dump();
  EXPECT_LT(answered, quarrow::kSecretWaitLimit / 2) << "the start waited on the keyring";
  EXPECT_EQ(secrets_status()["result"].value("state", ""), "loading");
  open_terminal();
  expect_the_core_answers();

  // At the store's limit the load gives up and says why.
  ASSERT_TRUE(
      quarrow_test::wait_until([&] { return secrets_status()["result"].value("state", "") == "unavailable"; },
                               std::chrono::seconds(40)));
  EXPECT_EQ(secrets_status()["result"].value("reason", ""),
            quarrow::secret_call_timed_out_text(quarrow::kSecretWaitLimit));

  expect_a_quit_in_time();
}

TEST_F(SilentKeyring, QuitWhileTheLoadStillWaitsEndsInTime) {
  ASSERT_EQ(secrets_status()["result"].value("state", ""), "loading");
  expect_a_quit_in_time();
}

class StuckPromptKeyring : public BrokenKeyring {
 public:
  StuckPromptKeyring() : BrokenKeyring(quarrow_test::FakeKeyring::Mode::StuckPrompt) {}
};

// A keyring whose prompt never completes: a save holding a key waits for it,
// but holds no lock and no worker: terminals, the settings, the state and a
// chat send answer meanwhile, and the save ends at its limit with the reason.
TEST_F(StuckPromptKeyring, ASaveWaitsAloneAndEndsWithItsReason) {
  ASSERT_TRUE(quarrow_test::wait_until(
      [&] { return secrets_status()["result"].value("state", "") == "ready"; }, std::chrono::seconds(20)));
  json settings = call("get_settings", json::object())["result"];
  settings["claudeProviders"][0]["apiKey"] = "sk-secret";
  const auto saving_at = Clock::now();
  const int save = send("update_settings", {{"settings", settings}});
  open_terminal();
  std::vector<int> saves;
  for (int i = 0; i < 15; ++i) saves.push_back(send("get_settings", json::object()));
  expect_the_core_answers();
  json sent = call("send_chat_message", {{"request",
                                          {{"cliId", "claude"},
                                           {"terminalTabId", "t1"},
                                           {"workspaceId", ""},
                                           {"assistantMessageId", "m1"},
                                           {"prompt", "hi"},
                                           {"projectRoot", repo.string()},
                                           {"projectName", "p"},
                                           {"writeMode", false},
                                           {"planMode", false},
                                           {"fastMode", false}}}});
  EXPECT_TRUE(sent.contains("result") || sent.contains("error")) << sent.dump();
  for (int id : saves) EXPECT_TRUE(answer(id).contains("result"));

  json saved = answer(save);
  const std::string error = saved.value("error", "");
  EXPECT_EQ(error.rfind("Secret storage is unavailable; passwords and API keys were not saved.", 0), 0u)
      << error;
  EXPECT_NE(error.find(quarrow::secret_call_timed_out_text(quarrow::kSecretWaitLimit)), std::string::npos)
      << error;
  EXPECT_GE(Clock::now() - saving_at, quarrow::kSecretWaitLimit - milliseconds(500));
  // The key stays in memory (it is only not stored), as a failed save keeps the settings.
  EXPECT_EQ(call("get_settings", json::object())["result"]["claudeProviders"][0].value("apiKey", ""),
            "sk-secret");
}

// How one kind of stuck work is put in flight before the program is asked to stop.
struct StuckCase {
  const char* what;
  std::function<void(StuckCalls&)> start;
};

class QuitWithStuckWork : public StuckCalls, public ::testing::WithParamInterface<StuckCase> {};

TEST_P(QuitWithStuckWork, SigtermEndsTheProgramInTimeWithNothingLeft) {
  GetParam().start(*this);
  const std::vector<pid_t> before = descendants_of(quarrow->pid());

  expect_a_quit_in_time(GetParam().what);

  // Orphans go to init, which takes a moment to reap them.
  EXPECT_TRUE(quarrow_test::wait_until([&] { return marked_by(quarrow->pid()).empty(); }))
      << marked_by(quarrow->pid()).size() << " processes of its trees are left";
  for (pid_t p : before)
    EXPECT_TRUE(quarrow_test::wait_until([&] { return !quarrow_test::running(p); }))
        << "descendant " << p << " is left";
  for (pid_t p : escaped)
    EXPECT_TRUE(quarrow_test::wait_until([&] { return !quarrow_test::running(p); }))
        << "a process that left its tree, " << p << ", is left";
}

void start_fetches(StuckCalls& t) {
  t.fetch();
  t.fetch();
  ASSERT_TRUE(quarrow_test::wait_until([&] { return t.remote.accepted() >= 2; }, std::chrono::seconds(20)));
}

// More fetches than their lane runs at once: those that wait start none after
// the quit ended the running ones.
void start_many_fetches(StuckCalls& t) {
  for (int i = 0; i < 100; ++i) t.fetch();
  ASSERT_TRUE(quarrow_test::wait_until([&] { return t.remote.accepted() >= quarrow::commands::kLaneRunning; },
                                       std::chrono::seconds(30)));
}

void start_fifo_previews(StuckCalls& t) {
  t.preview_fifo();
  t.preview_fifo();
  // Seen where the kernel shows it; elsewhere the calls have had this time to start.
  (void)quarrow_test::wait_until([&] { return waits_on_a_fifo(t.quarrow->pid()); }, milliseconds(3000));
}

void start_terminal_job(StuckCalls& t) {
  t.open_terminal();
  // A job that ignores the polite signals, detached from the shell's own group.
  ASSERT_TRUE(t.type("(trap '' TERM HUP INT; exec sleep 1001) &\n").contains("result"));
  ASSERT_TRUE(quarrow_test::wait_until([&] {
    for (pid_t p : descendants_of(t.quarrow->pid()))
      if (small_file("/proc/" + std::to_string(p) + "/cmdline").find("1001") != std::string::npos)
        return true;
    return false;
  }));
}

// The live processes whose command line is exactly `args` (NUL-separated).
std::vector<pid_t> running_exactly(const std::string& args) {
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (small_file("/proc/" + name + "/cmdline") == args && quarrow_test::running(pid)) out.push_back(pid);
  }
  return out;
}

// A terminal, the run console and a commit's hook each start a grandchild
// that forks twice, calls setsid and clears its environment: none of them
// carries the tree's mark or stays in its group, session or parentage.
void start_escaped_grandchildren(StuckCalls& t) {
  t.open_terminal();
  ASSERT_TRUE(t.type("( setsid env -i /bin/sleep 1013 & )\n").contains("result"));
  const json console = t.call("runtime_log_start",
                              {{"workspaceId", "ws-escape"},
                               {"commandOverride", "( setsid env -i /bin/sleep 1014 & ); exec sleep 1000"}});
  ASSERT_TRUE(console.contains("result")) << console.dump();
  const fs::path hook = t.repo / ".git" / "hooks" / "post-commit";
  quarrow_test::write_file(hook.string(),
                           "#!/bin/sh\n( setsid env -i /bin/sleep 1015 </dev/null >/dev/null 2>&1 & )\n");
  fs::permissions(hook, fs::perms::owner_all);
  quarrow_test::write_file((t.repo / "a.txt").string(), "a\n");
  const json committed =
      t.call("commit_git_changes", {{"projectRoot", t.repo.string()}, {"message", "m"}, {"stageAll", true}});
  ASSERT_TRUE(committed.contains("result")) << committed.dump();
  for (const char* seconds : {"1013", "1014", "1015"}) {
    const std::string args = std::string("/bin/sleep") + '\0' + seconds + '\0';
    ASSERT_TRUE(
        quarrow_test::wait_until([&] { return !running_exactly(args).empty(); }, std::chrono::seconds(10)))
        << "sleep " << seconds << " did not start";
    for (pid_t p : running_exactly(args)) t.escaped.push_back(p);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, QuitWithStuckWork,
                         ::testing::Values(StuckCase{"fetch from a remote that never answers", start_fetches},
                                           StuckCase{"more fetches than their lane runs", start_many_fetches},
                                           StuckCase{"preview of a FIFO nobody writes", start_fifo_previews},
                                           StuckCase{"terminal job that ignores SIGTERM", start_terminal_job},
                                           StuckCase{"grandchildren that left their trees",
                                                     start_escaped_grandchildren},
                                           StuckCase{"all of them at once",
                                                     [](StuckCalls& t) {
                                                       start_terminal_job(t);
                                                       start_fetches(t);
                                                       start_fifo_previews(t);
                                                     }}),
                         [](const auto& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// A folder expand and the file index of a workspace on a mount that stopped
// answering: quitting ends all of the program's own work in time. The kernel
// holds the threads it sent into the mount until the mount answers or goes
// (as it does a killed process's), so only they are left behind, never joined.
TEST_F(StuckCalls, QuitLeavesOnlyTheThreadsInADeadMountBehind) {
  std::optional<quarrow_test::StalledMount> mount(std::in_place);
  if (!mount->ready()) GTEST_SKIP() << "FUSE cannot be mounted here";
  open_terminal();
  send("list_workspace_entries", {{"projectRoot", mount->point()}});
  send("get_workspace_file_index", {{"projectRoot", mount->point()}});
  ASSERT_TRUE(quarrow_test::wait_until([&] { return sleeps_in(quarrow->pid(), {"fuse", "request_wait"}); }));
  const std::vector<pid_t> before = descendants_of(quarrow->pid());

  const auto give_up = 4 * quarrow::shell::kQuitLimit;
  const auto asked = Clock::now();
  ASSERT_EQ(::kill(quarrow->pid(), SIGTERM), 0);
  const std::string stat = "/proc/" + std::to_string(quarrow->pid()) + "/stat";
  // The main thread has ended: the process is a zombie, or gone.
  const auto ended = [&] {
    const std::string line = small_file(stat);
    const auto close = line.rfind(')');
    return close == std::string::npos || line.substr(close + 2, 1) == "Z";
  };
  ASSERT_TRUE(quarrow_test::wait_until(ended, give_up))
      << "still running " << give_up.count() << " ms after SIGTERM";
  EXPECT_LT(Clock::now() - asked, quarrow_test::half_of(give_up));
  for (pid_t p : before)
    EXPECT_TRUE(quarrow_test::wait_until([&] { return !quarrow_test::running(p); }))
        << "descendant " << p << " is left";

  // What the kernel still holds of the ended program keeps neither its data folder nor its
  // address: a new start serves a page from the same folder while the mount is still dead.
  {
    quarrow_test::HeadlessQuarrow next(root);
    ASSERT_TRUE(next.started()) << "a new start was refused while the old one's threads sat in the mount";
    net::io_context next_ioc;
    auto page = open_launched_page(next_ioc, next.host(), next.url());
    ASSERT_NE(page, nullptr);
    send_json(*page, {{"id", 1}, {"cmd", "load_terminal_state"}, {"args", json::object()}});
    json reply = read_json(*page);
    while (!reply.contains("id")) reply = read_json(*page);
    EXPECT_TRUE(reply.contains("result")) << reply.dump();
    EXPECT_EQ(next.terminate(give_up), 0);
  }

  mount.reset();  // the kernel fails the waits into the mount
  EXPECT_EQ(quarrow->terminate(give_up), 0);
}

}  // namespace
