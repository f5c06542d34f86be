// The watch of an SSH workspace's work tree through the loopback sshd: which
// changes on the host reach the pages, that polls stop when no page asks, and
// that a poll stuck on the host ends with the watch.

#include "git/remote_work_tree_watch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/state_files.hpp"
#include "git/work_tree_watch.hpp"
#include "git_fixture.hpp"
#include "platform/recording_event_sink.hpp"
#include "process/ssh_fixture.hpp"
#include "storage/terminal_state_store.hpp"
#include "support/wait.hpp"

namespace quarrow::git {
namespace {

using namespace std::chrono_literals;
using quarrow_test::Repo;
using quarrow_test::wait_until;

// The page's root of the workspace, which need not be the host's folder.
constexpr const char* kPageRoot = "ssh-box:/srv/repo";

class RemoteWatch : public ::testing::Test {
 protected:
  // A connection a poll, as users have it: the poll in flight is its own ssh.
  static void SetUpTestSuite() { server_ = std::make_unique<test::SshServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    if (!server_->skip_reason.empty()) GTEST_SKIP() << server_->skip_reason;
    repo_.write("a.txt", "one\n");
    repo_.git({"add", "a.txt"});
    repo_.git({"commit", "-q", "-m", "first"});
  }

  std::shared_ptr<RemoteWorkTreeWatch> start(RemoteWatchLimits limits) {
    auto watch = start_remote_work_tree_watch(
        process::RemoteTarget{repo_.path(), server_->key_login(server_->user)}, kPageRoot, pages_, limits);
    EXPECT_TRUE(wait_until([&] { return remote_work_tree_watch_ready(*watch); }, 20s));
    return watch;
  }
  std::size_t events() const { return pages_->events_named(kWorkTreeChangedEvent.name).size(); }

  static inline std::unique_ptr<test::SshServer> server_;
  Repo repo_;
  std::shared_ptr<RecordingEventSink> pages_ = std::make_shared<RecordingEventSink>();
};

constexpr RemoteWatchLimits kQuickPolls{200ms, 2s, 20s, std::chrono::minutes(5)};

TEST_F(RemoteWatch, ChangesOnTheHostReachThePagesAndQuietPollsSendNothing) {
  struct Case {
    const char* name;
    std::function<void(const Repo&)> change;
    bool reaches;
  };
  const Case cases[] = {
      {"nothing changed", [](const Repo&) {}, false},
      {"a tracked file edited", [](const Repo& r) { r.write("a.txt", "two\n"); }, true},
      {"the same file edited again (its status stays)", [](const Repo& r) { r.write("a.txt", "three!\n"); },
       true},
      {"an untracked file in a new folder", [](const Repo& r) { r.write("new/deep/b.txt", "b"); }, true},
      {"staged",
       [](const Repo& r) {
         r.git({"add", "-A"});
       },
       true},
      {"a commit",
       [](const Repo& r) {
         r.git({"commit", "-q", "-m", "second"});
       },
       true},
      {"another branch, the same files",
       [](const Repo& r) {
         r.git({"switch", "-q", "-c", "side"});
       },
       true},
      {"git's objects alone", [](const Repo& r) { r.write(".git/objects/zz-probe", "z"); }, false},
  };
  auto watch = start(kQuickPolls);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = events();
    c.change(repo_);
    // Two polls that start after the change have both read it.
    const std::size_t polls = remote_work_tree_watch_polls(*watch);
    ASSERT_TRUE(wait_until([&] { return remote_work_tree_watch_polls(*watch) >= polls + 2; }, 20s));
    EXPECT_EQ(events(), before + (c.reaches ? 1 : 0));
  }
  const auto sent = pages_->events_named(kWorkTreeChangedEvent.name);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().payload_json, nlohmann::json({{"projectRoot", kPageRoot}}).dump());
}

TEST_F(RemoteWatch, PollsStopWhenNoPageAsksAndStartAgainWhenOneDoes) {
  auto watch = start({100ms, 1s, 20s, 600ms});
  // Past the lease the count stays where it is.
  const auto polls = [&] { return remote_work_tree_watch_polls(*watch); };
  const auto quiet_for = [&](std::chrono::milliseconds span) {
    const std::size_t before = polls();
    return !wait_until([&] { return polls() > before; }, span);
  };
  // Quiet longer than a poll takes here (a connection each) is past the lease.
  ASSERT_TRUE(wait_until([&] { return quiet_for(2s); }, 20s));
  EXPECT_TRUE(quiet_for(2s));

  // A change made meanwhile shows at the first poll after a page asks.
  repo_.write("a.txt", "changed while unwatched\n");
  renew_remote_work_tree_watch(*watch);
  EXPECT_TRUE(wait_until([&] { return events() == 1; }));
}

TEST_F(RemoteWatch, APollStuckOnTheHostEndsWithTheWatchAndOnTheHost) {
  // A status that never returns: a clean filter of the account's own config
  // that sleeps (a repository's own config sets off nothing through a poll).
  const std::string hook = repo_.top() + "/stuck-hook";
  {
    std::ofstream out(hook);
    out << "#!/bin/sh\nsleep 300\n";
  }
  std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
  const std::string account_config = (server_->dir / "home" / ".gitconfig").string();
  {
    std::ofstream out(account_config);
    out << "[filter \"stuck\"]\n\tclean = " << hook << "\n";
  }
  struct Forget {
    std::string path;
    ~Forget() { std::filesystem::remove(path); }
  } forget{account_config};
  const auto hook_runs = [&] { return test::run_quiet("pgrep", {"-f", hook}) == 0; };
  // A watch that waited for its poll would end at the poll's limit.
  constexpr auto kPollLimit = 10s;
  auto watch = start({200ms, 2s, kPollLimit, std::chrono::minutes(5)});
  repo_.write(".gitattributes", "* filter=stuck\n");
  repo_.write("a.txt", "two\n");  // the size it had: git reads it again to compare
  ASSERT_TRUE(wait_until(hook_runs));
  const auto began = std::chrono::steady_clock::now();
  watch.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - began, quarrow_test::half_of(kPollLimit));
  // The host's side ends its git by itself within the poll's limit, whatever
  // became of the connection; the hook would sleep for 300 s.
  EXPECT_TRUE(wait_until([&] { return !hook_runs(); }, 2 * kPollLimit)) << "the hook outlived its poll";
}

TEST_F(RemoteWatch, TheCommandWatchesASavedSshWorkspaceOnce) {
  quarrow_test::TempDir data("quarrow-watch-store");
  core::AppStore store;
  auto storage = storage::open_terminal_storage(data.file("terminal-state.db"));
  ASSERT_TRUE(storage.ok()) << storage.error();
  store.storage = *storage;
  store.settings = make_part<records::AppSettings>(core::default_app_settings("/w"));
  auto connection = server_->key_login(server_->user);
  connection.id = "c1";
  {
    auto settings = store.settings->lock();
    (**settings).ssh_connections = {connection};
  }
  storage::PersistedTerminalState state;
  storage::PersistedWorkspaceRef row;
  row.id = "w-ssh";
  row.name = "W";
  row.root_path = kPageRoot;
  row.location_kind = "ssh";
  row.connection_id = "c1";
  row.remote_path = repo_.path();
  state.workspaces = {row};
  ASSERT_TRUE(storage::save_terminal_state(store.storage, state).ok());
  core::StartupSteps steps;
  add_startup_steps(steps);
  for (const auto& step : steps.assemble) step(store, nullptr);

  const auto first_watch = [&] {
    auto watches = store.part<WorkTreeWatches>()->lock();
    EXPECT_EQ((**watches).remote_trees.size(), 1u) << "a second page's ask renews the watch, it starts none";
    return (**watches).remote_trees.begin()->second;
  };
  ASSERT_TRUE(watch_work_tree(pages_, store, kPageRoot, "w-ssh").ok());
  ASSERT_TRUE(watch_work_tree(pages_, store, kPageRoot, "w-ssh").ok());
  // Its first poll reads the tree as it is; a change after that reaches the pages.
  std::shared_ptr<RemoteWorkTreeWatch> watch = first_watch();
  ASSERT_TRUE(wait_until([&] { return remote_work_tree_watch_ready(*watch); }, 20s));
  watch.reset();
  repo_.write("a.txt", "changed on the host\n");
  EXPECT_TRUE(wait_until([&] { return events() == 1; }, 30s));
  EXPECT_EQ(pages_->events_named(kWorkTreeChangedEvent.name).front().payload_json,
            nlohmann::json({{"projectRoot", kPageRoot}}).dump());

  // An edited connection is polled as it now is, by a watch of its own.
  std::weak_ptr<RemoteWorkTreeWatch> before = first_watch();
  {
    auto settings = store.settings->lock();
    (**settings).ssh_connections.front().remote_shell = "/bin/sh";
  }
  ASSERT_TRUE(watch_work_tree(pages_, store, kPageRoot, "w-ssh").ok());
  const auto after = first_watch();
  EXPECT_TRUE(before.expired()) << "the watch of the old connection ended";
  EXPECT_EQ(remote_work_tree_watch_target(*after).connection.remote_shell, "/bin/sh");
}

TEST(RemoteWatchWait, SlowHostsAndFailuresWaitLongerUpToTheGap) {
  const RemoteWatchLimits limits{2s, 60s, 20s, std::chrono::minutes(15)};
  struct Case {
    std::chrono::milliseconds took;
    unsigned failures;
    std::chrono::milliseconds wait;
  };
  const Case cases[] = {
      {100ms, 0, 2s}, {5s, 0, 5s}, {90s, 0, 60s}, {100ms, 1, 4s}, {5s, 2, 20s}, {100ms, 40, 60s},
  };
  for (const auto& c : cases)
    EXPECT_EQ(remote_watch_wait(limits, c.took, c.failures), c.wait) << c.took.count() << " " << c.failures;
}

}  // namespace
}  // namespace quarrow::git
