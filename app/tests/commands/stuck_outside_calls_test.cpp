// quarrow-invoke driven as the page drives it while the parties it waits on
// never answer: a git that hangs, an SSH host that accepts and says nothing,
// a remote that takes fetches and sends nothing back. Terminals, state and
// settings keep answering at once, the user's own file and git panel work
// keeps answering, and every stuck call ends within its own limit.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_runtime.hpp"
#include "core/app_state_ops.hpp"
#include "peers/invoke_session.hpp"
#include "platform/content_hash.hpp"
#include "platform/unique_fd.hpp"
#include "process/child_process.hpp"
#include "process/ssh_command.hpp"
#include "process/workspace_target.hpp"
#include "support/loopback_port.hpp"
#include "support/programs.hpp"
#include "support/silent_host.hpp"
#include "support/stalled_mount.hpp"
#include "support/stand_ins.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
using quarrow_test::peers::InvokeSession;

using quarrow_test::StandIns;

// The calls that keep terminals, state and settings going each answer, not
// held behind a git probe (whatever they answer: no terminal runs here).
void expect_the_core_answers(InvokeSession& session) {
  const std::pair<const char*, Json> calls[] = {
      {"get_settings", Json::object()},
      {"write_pty_input", {{"request", {{"terminalTabId", "none"}, {"data", "x"}}}}},
      {"load_terminal_state", Json::object()},
  };
  for (const auto& [name, args] : calls) {
    const auto start = Clock::now();
    const int id = session.send(name, args);
    const auto answer = session.answer(id, quarrow::core::kGitProbeDeadline);
    ASSERT_TRUE(answer) << name << " unanswered";
    EXPECT_LT(Clock::now() - start, quarrow_test::half_of(quarrow::core::kGitProbeDeadline)) << name;
  }
}

// Each call answers with a result in under half of `limit` (a call queued
// behind stuck ones would wait for the limit).
void expect_each_answers(InvokeSession& session, std::span<const std::pair<const char*, Json>> calls,
                         std::chrono::milliseconds limit) {
  for (const auto& [name, args] : calls) {
    const auto start = Clock::now();
    const auto answer = session.answer(session.send(name, args), 2 * limit);
    ASSERT_TRUE(answer) << name << " unanswered";
    EXPECT_TRUE(answer->contains("result")) << name << ": " << answer->dump();
    EXPECT_LT(Clock::now() - start, quarrow_test::half_of(limit)) << name;
  }
}

// A save of a.txt over the version "old\n".
Json save_of(const std::string& root) {
  return {{"projectRoot", root},
          {"relativePath", "a.txt"},
          {"content", "new\n"},
          {"baseVersion", quarrow::content_version("old\n")}};
}

Json chat_request(const std::string& root, int i) {
  return {{"cliId", "claude"},  {"terminalTabId", "t" + std::to_string(i)},
          {"workspaceId", ""},  {"assistantMessageId", "m" + std::to_string(i)},
          {"prompt", "hi"},     {"projectRoot", root},
          {"projectName", "p"}, {"writeMode", false},
          {"planMode", false},  {"fastMode", false}};
}

// 64 chat sends and then page loads on a workspace whose git never returns.
// (A load with refreshRuntime false takes the stored cards, which name no
// CLI here: the sends go first, so each still finds the CLI it starts.)
TEST(StuckOutsideCalls, AGitThatNeverReturns) {
  quarrow_test::QuarrowInvoke invoke;
  StandIns stand_ins(invoke);
  stand_ins.add("git", "exec sleep 600");
  stand_ins.add("claude", "exit 1");
  InvokeSession session(invoke.env(), invoke.project_dir());
  ASSERT_TRUE(session.answer(session.send("get_settings", Json::object()), 30s));

  const auto start = Clock::now();
  std::vector<int> sends, loads;
  for (int i = 0; i < 64; ++i)
    sends.push_back(session.send("send_chat_message", {{"request", chat_request(invoke.project_dir(), i)}}));
  ASSERT_TRUE(quarrow_test::wait_until([&] { return stand_ins.started("git") >= 1; }));
  expect_the_core_answers(session);

  // The sends share one probe of the folder's git, wait on it once for the
  // probe's limit, and then start their turns as they would without git.
  for (std::size_t i = 0; i < sends.size(); ++i) {
    const auto answer = session.answer(sends[i], 30s);
    ASSERT_TRUE(answer) << "send " << i << " unanswered";
    EXPECT_EQ(answer->value("result", ""), "m" + std::to_string(i)) << answer->dump();
  }
  // Waiting on git one after another, even eight at a time, the 64 sends would
  // take eight probes' limits.
  EXPECT_LT(Clock::now() - start, quarrow_test::half_of(8 * quarrow::core::kGitProbeDeadline));
  // One probe of the branch and one of the status at a time, not one per send.
  EXPECT_LE(stand_ins.started("git"), 4u);
  for (int i = 0; i < 4; ++i)
    loads.push_back(
        session.send("load_app_state", {{"projectRoot", invoke.project_dir()}, {"refreshRuntime", false}}));
  expect_the_core_answers(session);
  for (int id : loads) {
    const auto answer = session.answer(id, 40s);
    ASSERT_TRUE(answer) << "load " << id << " unanswered";
    ASSERT_TRUE(answer->contains("result")) << answer->dump();
    // No status ever finished: the changed files are unknown, not none.
    EXPECT_TRUE(answer->at("result").at("workspace").at("dirtyFiles").is_null()) << answer->dump();
  }
  expect_the_core_answers(session);
}

using quarrow_test::SilentHost;

// The SSH workspace "remote" at /srv/app, on `host`.
void add_silent_workspace(quarrow_test::QuarrowInvoke& invoke, const SilentHost& host) {
  quarrow_test::write_file(
      invoke.data_dir() + "/settings.json",
      R"({"cliPaths":{"codex":"auto","claude":"auto","gemini":"auto"},"projectRoot":")" +
          invoke.project_dir() +
          R"(","maxTurnsPerAgent":50,"maxOutputCharsPerTurn":100000,"processTimeoutMs":300000,)"
          R"("sshConnections":[{"id":"c1","name":"box","host":"127.0.0.1","port":)" +
          std::to_string(host.port()) +
          R"(,"username":"me","authMode":"agent","createdAt":"x","updatedAt":"y"}]})");
  const auto saved = invoke.call(
      "save_terminal_state",
      R"({"state":{"workspaces":[{"id":"remote","name":"remote","rootPath":"/srv/app","locationKind":"ssh",)"
      R"("connectionId":"c1","remotePath":"/srv/app","branch":"main","currentWriter":"codex",)"
      R"("activeAgent":"codex","dirtyFiles":0,"failingChecks":0,"lastSnapshot":null}],)"
      R"("terminalTabs":[],"activeTerminalTabId":null,"chatSessions":{}}})");
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
}

// 16 file calls and the git panel on an SSH workspace whose host accepts and
// then says nothing.
TEST(StuckOutsideCalls, AnSshHostThatNeverSpeaks) {
  SilentHost host;
  quarrow_test::QuarrowInvoke invoke;
  add_silent_workspace(invoke, host);
  InvokeSession session(invoke.env(), invoke.project_dir());
  ASSERT_TRUE(session.answer(session.send("get_settings", Json::object()), 30s));

  const auto start = Clock::now();
  std::vector<int> calls;
  for (int i = 0; i < 16; ++i) {
    const Json args = {
        {"projectRoot", "/srv/app"}, {"relativePath", "f" + std::to_string(i)}, {"workspaceId", "remote"}};
    const char* name = i % 3 == 0   ? "create_workspace_file"
                       : i % 3 == 1 ? "create_workspace_directory"
                                    : "trash_workspace_item";
    calls.push_back(session.send(name, args));
  }
  // The git panel says the host did not answer; it is not "No repository".
  calls.push_back(session.send("get_git_panel", {{"projectRoot", "/srv/app"}, {"workspaceId", "remote"}}));
  expect_the_core_answers(session);
  for (int id : calls) {
    const auto answer = session.answer(id, 30s);
    ASSERT_TRUE(answer) << "call " << id << " unanswered";
    EXPECT_NE(answer->value("error", "").find("timed out"), std::string::npos) << answer->dump();
  }
  // Held to the run's deadline instead of ssh's connect timeout, they would end at it.
  EXPECT_LT(Clock::now() - start, quarrow_test::half_of(quarrow::process::kTargetRunDeadline))
      << "past ssh's connect timeout";
  expect_the_core_answers(session);
}

// The page's stop of an SSH workspace's calls ends the tree, search, git panel
// and reads waiting on a silent host long before ssh's connect timeout.
TEST(StuckOutsideCalls, ThePagesStopEndsCallsToASilentHost) {
  SilentHost host;
  quarrow_test::QuarrowInvoke invoke;
  add_silent_workspace(invoke, host);
  InvokeSession session(invoke.env(), invoke.project_dir());
  ASSERT_TRUE(session.answer(session.send("get_settings", Json::object()), 30s));

  const Json ws = {{"projectRoot", "/srv/app"}, {"workspaceId", "remote"}};
  const std::pair<const char*, Json> waits[] = {
      {"list_workspace_entries", {{"relativePath", ""}}},
      {"search_workspace_text",
       {{"query", "needle"}, {"caseSensitive", false}, {"wholeWord", false}, {"isRegex", false}}},
      {"get_git_panel", Json::object()},
      {"read_workspace_preview_file", {{"relativePath", "a.txt"}}},
  };
  std::vector<std::pair<const char*, int>> calls;
  for (const auto& [name, extra] : waits) {
    Json args = ws;
    args.update(extra);
    calls.emplace_back(name, session.send(name, args));
  }
  // The host's environment is asked for first, once for all of them.
  ASSERT_TRUE(quarrow_test::wait_until([&] { return host.accepted() >= 1; })) << host.accepted();
  // Not stopped, the calls would end at ssh's connect timeout.
  const auto before_ssh_gives_up =
      quarrow_test::half_of(std::chrono::seconds(quarrow::process::kSshConnectTimeoutSeconds));
  const auto stopped_at = Clock::now();
  ASSERT_TRUE(session.answer(session.send("cancel_workspace_calls", ws), before_ssh_gives_up));
  for (const auto& [name, id] : calls) {
    const auto answer = session.answer(id, before_ssh_gives_up);
    ASSERT_TRUE(answer) << name << " unanswered";
    EXPECT_EQ(answer->value("error", ""), "已取消：SSH 工作区的调用已停止。")
        << name << ": " << answer->dump();
  }
  EXPECT_LT(Clock::now() - stopped_at, before_ssh_gives_up) << "the stop waited for ssh's own timeout";
  expect_the_core_answers(session);
}

// 300 fetches to a remote that never answers fill their workspace's network
// lane and the rest are refused at once: saves, the file tree, the git panel
// and previews each answer within 2 s, and the page's cancel ends them.
TEST(StuckOutsideCalls, FetchesThatNeverReturn) {
  quarrow_test::QuarrowInvoke invoke;
  const std::string real_git = quarrow::process::find_executable_in_path("git").value_or("/usr/bin/git");
  const std::string root = invoke.project_dir();
  const auto inited = quarrow_test::run_child({real_git, "init", "-q", "."}, {}, invoke.root(), root);
  ASSERT_EQ(inited.exit_code, 0) << inited.err;
  quarrow_test::write_file(root + "/a.txt", "old\n");
  StandIns stand_ins(invoke);
  stand_ins.add("git", "case \" $* \" in *\" fetch \"*) exec sleep 600;; esac\nexec " + real_git + " \"$@\"");
  InvokeSession session(invoke.env(), root);
  ASSERT_TRUE(session.answer(session.send("get_settings", Json::object()), 30s));

  std::vector<int> fetches;
  for (int i = 0; i < 300; ++i) fetches.push_back(session.send("fetch_git", {{"projectRoot", root}}));
  ASSERT_TRUE(
      quarrow_test::wait_until([&] { return stand_ins.started("git") >= quarrow::commands::kLaneRunning; }));

  // Queued behind the fetches, a call would wait for the queue's limit.
  const auto queued = quarrow::commands::kOutsideQueueLimit;
  const std::pair<const char*, Json> own_work[] = {
      {"write_workspace_preview_file", save_of(root)},
      {"list_workspace_entries", {{"projectRoot", root}}},
      {"get_git_panel", {{"projectRoot", root}}},
      {"read_workspace_preview_file", {{"projectRoot", root}, {"relativePath", "a.txt"}}},
  };
  expect_each_answers(session, own_work, queued);
  EXPECT_EQ(quarrow_test::read_file(root + "/a.txt"), "new\n");
  expect_the_core_answers(session);

  // The dialog's cancel ends what runs; what waited runs next and is ended the same way.
  std::size_t ended = 0;
  const auto deadline = Clock::now() + 60s;
  while (ended < fetches.size() && Clock::now() < deadline) {
    (void)session.answer(session.send("cancel_git_network", {{"projectRoot", root}}), 5s);
    while (ended < fetches.size()) {
      const auto answer = session.answer(fetches[ended], 200ms);
      if (!answer) break;
      // Cancelled as it ran, or refused unrun once it had waited past the queue's limit.
      const std::string error = answer->value("error", "");
      EXPECT_TRUE(error == "git was cancelled." || error.rfind("未启动", 0) == 0) << error;
      ++ended;
    }
  }
  EXPECT_EQ(ended, fetches.size());
}

// 64 CLI listings and 64 git panels of one workspace whose local programs
// never return: that workspace's saves and tree, and another workspace's
// panel and saves, answer at once, not queued behind them.
TEST(StuckOutsideCalls, LocalProgramsThatNeverReturn) {
  quarrow_test::QuarrowInvoke invoke;
  const std::string real_git = quarrow::process::find_executable_in_path("git").value_or("/usr/bin/git");
  const std::string stuck = invoke.root() + "/stuck-ws", other = invoke.root() + "/other-ws";
  for (const std::string& root : {stuck, other}) {
    std::filesystem::create_directories(root);
    ASSERT_EQ(quarrow_test::run_child({real_git, "init", "-q", "."}, {}, invoke.root(), root).exit_code, 0);
    quarrow_test::write_file(root + "/a.txt", "old\n");
  }
  StandIns stand_ins(invoke);
  stand_ins.add("git", "case \"$PWD $*\" in *stuck-ws*) exec sleep 600;; esac\nexec " + real_git + " \"$@\"");
  stand_ins.add("codex", "case \" $* \" in *\" mcp \"*) exec sleep 600;; esac\necho codex-cli 0.50.0");
  InvokeSession session(invoke.env(), other);
  ASSERT_TRUE(session.answer(session.send("get_settings", Json::object()), 30s));

  std::vector<int> stalled;
  for (int i = 0; i < 64; ++i) {
    stalled.push_back(session.send("list_codex_mcp_runtime_servers", Json::object()));
    stalled.push_back(session.send("get_git_panel", {{"projectRoot", stuck}}));
  }
  ASSERT_TRUE(quarrow_test::wait_until([&] {
    return stand_ins.started("codex") >= quarrow::commands::kLaneRunning &&
           stand_ins.started("git") >= quarrow::commands::kLaneRunning;
  })) << stand_ins.started("codex")
      << " codex, " << stand_ins.started("git") << " git";

  // Queued behind the stalled runs, a call would wait for the queue's limit.
  const auto queued = quarrow::commands::kOutsideQueueLimit;
  const std::pair<const char*, Json> own_work[] = {
      {"write_workspace_preview_file", save_of(stuck)},
      {"list_workspace_entries", {{"projectRoot", stuck}}},
      {"get_git_panel", {{"projectRoot", other}}},
      {"write_workspace_preview_file", save_of(other)},
  };
  expect_each_answers(session, own_work, queued);
  for (const std::string& root : {stuck, other}) EXPECT_EQ(quarrow_test::read_file(root + "/a.txt"), "new\n");
  expect_the_core_answers(session);
}

// A workspace on a mount that stopped answering: its listing, file index and
// searches each fail at their limit with the reason, while another
// workspace's tree, saves and git panel answer at once.
TEST(StuckOutsideCalls, AWorkspaceOnAMountThatStoppedAnswering) {
  quarrow_test::QuarrowInvoke invoke;
  const std::string healthy = invoke.project_dir();
  const std::string real_git = quarrow::process::find_executable_in_path("git").value_or("/usr/bin/git");
  ASSERT_EQ(quarrow_test::run_child({real_git, "init", "-q", "."}, {}, invoke.root(), healthy).exit_code, 0);
  quarrow_test::write_file(healthy + "/a.txt", "old\n");
  InvokeSession session(invoke.env(), healthy);
  ASSERT_TRUE(session.answer(session.send("get_settings", Json::object()), 30s));
  // Gone before the program: the kernel holds its threads in the mount until then.
  quarrow_test::StalledMount mount;
  if (!mount.ready()) GTEST_SKIP() << "FUSE cannot be mounted here";

  using quarrow::commands::kFolderCallLimit;
  using quarrow::commands::kFolderWalkLimit;
  const std::string dead = mount.point();
  struct Stuck {
    const char* name;
    Json args;
    std::chrono::milliseconds limit;
  };
  const Stuck stuck[] = {
      {"list_workspace_entries", {{"projectRoot", dead}}, kFolderCallLimit},
      {"read_workspace_preview_file", {{"projectRoot", dead}, {"relativePath", "a.txt"}}, kFolderCallLimit},
      {"get_workspace_file_index", {{"projectRoot", dead}}, kFolderWalkLimit},
      {"search_workspace_files", {{"projectRoot", dead}, {"query", "a"}}, kFolderWalkLimit},
      {"search_workspace_text",
       {{"projectRoot", dead},
        {"query", "a"},
        {"caseSensitive", false},
        {"wholeWord", false},
        {"isRegex", false}},
       kFolderWalkLimit},
  };
  const auto asked = Clock::now();
  std::vector<int> ids;
  // More than a lane runs at once: those beyond wait or are refused, none hangs.
  for (int round = 0; round < 4; ++round)
    for (const auto& call : stuck) ids.push_back(session.send(call.name, call.args));
  // Its git starts in the folder: that start waits alone, and every other start goes on.
  const int panel = session.send("get_git_panel", {{"projectRoot", dead}});

  const std::pair<const char*, Json> own_work[] = {
      {"list_workspace_entries", {{"projectRoot", healthy}}},
      {"write_workspace_preview_file", save_of(healthy)},
      {"read_workspace_preview_file", {{"projectRoot", healthy}, {"relativePath", "a.txt"}}},
      {"get_git_panel", {{"projectRoot", healthy}}},
      {"search_workspace_files", {{"projectRoot", healthy}, {"query", "a"}}},
  };
  expect_each_answers(session, own_work, kFolderCallLimit);
  EXPECT_EQ(quarrow_test::read_file(healthy + "/a.txt"), "new\n");
  expect_the_core_answers(session);

  for (std::size_t i = 0; i < ids.size(); ++i) {
    const Stuck& call = stuck[i % std::size(stuck)];
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(asked + 2 * call.limit - Clock::now());
    const auto answer = session.answer(ids[i], std::max(left, std::chrono::milliseconds(0)));
    ASSERT_TRUE(answer) << call.name << " unanswered past twice its limit";
    const std::string error = answer->value("error", "");
    // Refused at its limit with the reason, or at once when its lane was full.
    EXPECT_TRUE(error == quarrow::commands::folder_unanswered_text(dead, call.limit) ||
                error == quarrow::commands::folder_unanswered_text(dead + "/a.txt", call.limit) ||
                error == quarrow::commands::outside_pool_full_text())
        << call.name << ": " << answer->dump();
  }
  // The panel answers by its own limit, whatever it says.
  const auto panel_left = std::chrono::duration_cast<std::chrono::milliseconds>(
      asked + 2 * quarrow::commands::kGitPanelLimit - Clock::now());
  ASSERT_TRUE(session.answer(panel, std::max(panel_left, std::chrono::milliseconds(0))))
      << "the git panel of the dead workspace never answered";
  expect_the_core_answers(session);
}

// A mount inside a healthy workspace that stopped answering: 64 listings of
// it cost only calls into it. A save and a listing of the workspace's own
// files answer at once all along; the stuck listings hear at their limit,
// naming the mount, and give their places back; a listing of it after that is
// refused at once with the same words; the workspace's git panel answers
// within its own limit.
TEST(StuckOutsideCalls, ADeadMountInsideAWorkspaceCostsOnlyCallsIntoIt) {
  quarrow_test::QuarrowInvoke invoke;
  const std::string root = invoke.root() + "/ws";
  std::filesystem::create_directories(root + "/mnt");
  const std::string real_git = quarrow::process::find_executable_in_path("git").value_or("/usr/bin/git");
  ASSERT_EQ(quarrow_test::run_child({real_git, "init", "-q", "."}, {}, invoke.root(), root).exit_code, 0);
  quarrow_test::write_file(root + "/a.txt", "old\n");
  InvokeSession session(invoke.env(), root);
  ASSERT_TRUE(session.answer(session.send("get_settings", Json::object()), 30s));
  quarrow_test::StalledMount mount(root + "/mnt");
  if (!mount.ready()) GTEST_SKIP() << "FUSE cannot be mounted here";

  using quarrow::commands::kFolderCallLimit;
  const std::string dead_text = quarrow::commands::folder_unanswered_text(root + "/mnt", kFolderCallLimit);
  const Json into_mount = {{"projectRoot", root}, {"relativePath", "mnt"}};
  const auto asked = Clock::now();
  std::vector<int> stuck;
  for (int i = 0; i < 64; ++i) stuck.push_back(session.send("list_workspace_entries", into_mount));
  ASSERT_TRUE(quarrow_test::wait_until([&] { return mount.requests() >= 1; }));

  // Saves in turn, each over the version the one before wrote.
  std::string version = "old\n";
  int saved = 0;
  auto own_work = [&] {
    const std::string next = "v" + std::to_string(++saved) + "\n";
    const Json save = {{"projectRoot", root},
                       {"relativePath", "a.txt"},
                       {"content", next},
                       {"baseVersion", quarrow::content_version(version)}};
    const std::pair<const char*, Json> calls[] = {
        {"write_workspace_preview_file", save},
        {"list_workspace_entries", {{"projectRoot", root}}},
        {"read_workspace_preview_file", {{"projectRoot", root}, {"relativePath", "a.txt"}}},
    };
    expect_each_answers(session, calls, kFolderCallLimit);
    version = next;
    EXPECT_EQ(quarrow_test::read_file(root + "/a.txt"), next);
  };
  own_work();
  for (std::size_t i = 0; i < stuck.size(); ++i) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(asked + 2 * kFolderCallLimit - Clock::now());
    const auto answer = session.answer(stuck[i], std::max(left, std::chrono::milliseconds(0)));
    ASSERT_TRUE(answer) << "listing " << i << " unanswered past twice its limit";
    EXPECT_EQ(answer->value("error", ""), dead_text) << i;
    if (i == 0) own_work();  // while the first are set aside and the rest leave the lane
  }
  own_work();
  const auto refused_at = Clock::now();
  const auto again = session.answer(session.send("list_workspace_entries", into_mount), kFolderCallLimit);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->value("error", ""), dead_text);
  EXPECT_LT(Clock::now() - refused_at, quarrow_test::half_of(kFolderCallLimit)) << "it waited for the mount";

  // git walks into the mount too: the panel answers by its limit, whatever it says.
  const auto panel = session.answer(session.send("get_git_panel", {{"projectRoot", root}}),
                                    2 * quarrow::commands::kGitPanelLimit);
  ASSERT_TRUE(panel) << "the git panel never answered";
  own_work();
  expect_the_core_answers(session);
}

}  // namespace
