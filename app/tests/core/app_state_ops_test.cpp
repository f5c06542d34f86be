/*
 * Tests the helpers that seed the application state from a root path, append to its capped feeds,
 * count git changes and publish the result. The feed and git tests work on plain values, the
 * refresh test runs the real git in a temporary folder, and the publishing tests hold a seeded
 * state behind the store's lock with the data folder redirected. A published state is compared in
 * three places, which must agree: memory, the recorded event and the saved session.json. The last
 * tests make the lock or the sink fail and expect the helpers to carry on without throwing.
 */
#include "core/app_state_ops.hpp"

#include <regex>

#include <gtest/gtest.h>
#include "core/state_files.hpp"
#include "platform/data_dir.hpp"
#include "platform/recording_event_sink.hpp"

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::core {
namespace {

using quarrow_test::ScopedEnv;
using quarrow_test::TempDir;

// The prefix test comes first because substr throws when its start lies beyond the end of the
// string, as it would for an empty id. The pattern accepts lower-case version 4 UUIDs only: the
// third group starts with 4 and the fourth with 8, 9, a or b.
bool is_prefixed_uuid(const std::string& id, const std::string& prefix) {
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return id.rfind(prefix + "-", 0) == 0 && std::regex_match(id.substr(prefix.size() + 1), uuid);
}

// regex_match has to cover the whole string, so "10:00" passes while "10:00:00" or a time with a
// date in front fails.
bool is_clock_text(const std::string& t) { return std::regex_match(t, std::regex("[0-2][0-9]:[0-5][0-9]")); }

TEST(SeedAppState, ProjectNameFromTheRootsLastComponent) {
  // A trailing slash does not hide the name, but roots that end in no usable name ("/", ".", ""
  // and "/a/..") fall back to "workspace".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/me/demo", "demo"}, {"/home/me/demo/", "demo"}, {"demo", "demo"},      {".", "workspace"},
      {"/", "workspace"},        {"", "workspace"},          {"/a/..", "workspace"}};
  for (const auto& [root, name] : cases) {
    auto s = seed_app_state(root);
    EXPECT_EQ(s.workspace.project_name, name) << root;
    // The root is stored exactly as given: "/home/me/demo/" keeps its slash although the name is
    // taken without it.
    EXPECT_EQ(s.workspace.project_root, root);
  }
}

TEST(SeedAppState, LanesFeedsAndEnvironment) {
  auto s = seed_app_state("/work/demo");
  EXPECT_EQ(s.workspace.branch, "main");
  EXPECT_EQ(s.workspace.current_writer, "codex");
  EXPECT_EQ(s.workspace.active_agent, "codex");
  EXPECT_FALSE(s.workspace.last_snapshot.has_value());

  // The size is asserted, not just expected, because the loop below indexes the cards. Row i is
  // compared with card i, so the order of the lanes is fixed as well.
  ASSERT_EQ(s.agents.size(), 3u);
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> lanes = {
      {"codex", "writer", "active", "codex:last"},
      {"claude", "architect", "ready", "claude:latest"},
      {"gemini", "ui-designer", "ready", "gemini:latest"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& card = s.agents[i];
    EXPECT_EQ(card.id, std::get<0>(lanes[i]));
    EXPECT_EQ(card.mode, std::get<1>(lanes[i]));
    EXPECT_EQ(card.status, std::get<2>(lanes[i]));
    EXPECT_EQ(card.session_ref, std::get<3>(lanes[i]));
    EXPECT_EQ(card.last_sync, "just now");
    // A fresh seed reports the CLI as missing, with its error text already filled in, rather than
    // leaving the runtime blank.
    EXPECT_FALSE(card.runtime.installed);
    EXPECT_EQ(card.runtime.last_error, std::optional<std::string>("CLI wrapper was not found."));
    EXPECT_FALSE(card.runtime.resources.skill.supported);
  }

  ASSERT_EQ(s.artifacts.size(), 1u);
  // Ids and clock times differ on every run, so only their form is checked.
  EXPECT_TRUE(is_prefixed_uuid(s.artifacts[0].id, "artifact"));
  EXPECT_EQ(s.artifacts[0].title, "Desktop host ready");
  EXPECT_EQ(s.artifacts[0].created_at, "just now");
  ASSERT_EQ(s.activity.size(), 1u);
  EXPECT_TRUE(is_prefixed_uuid(s.activity[0].id, "activity"));
  EXPECT_TRUE(is_clock_text(s.activity[0].time));
  EXPECT_EQ(s.activity[0].title, "Workspace attached");

  EXPECT_EQ(s.terminal_by_agent.at("codex").size(), 2u);
  EXPECT_EQ(s.terminal_by_agent.at("codex")[0].speaker, "system");
  EXPECT_EQ(s.terminal_by_agent.at("claude").size(), 1u);
  EXPECT_EQ(s.terminal_by_agent.at("gemini").size(), 1u);
  for (const auto& [agent, lines] : s.terminal_by_agent)
    for (const auto& line : lines) {
      EXPECT_TRUE(is_prefixed_uuid(line.id, "line")) << line.id;
      EXPECT_TRUE(is_clock_text(line.time)) << line.time;
    }

  EXPECT_EQ(s.environment.backend, "quarrow");
  EXPECT_TRUE(s.environment.shell_ready);
  EXPECT_FALSE(s.environment.notes.empty());
}

TEST(StateFeeds, TranscriptActivityAndArtifactCaps) {
  records::AppStateDto s;
  // With a cap of 200, a thousand posts leave 1000 - 200 + 1 = 801 as the oldest line. The
  // transcript grows at the back and loses lines from the front.
  for (int i = 1; i <= 1000; ++i) post_terminal_line(s, "codex", "system", std::to_string(i));
  const auto& lines = s.terminal_by_agent.at("codex");
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_EQ(lines.front().content, "801");
  EXPECT_EQ(lines.back().content, "1000");

  // Activity runs the other way from the transcript, newest first. Thirteen pushes against a cap
  // of 12 drop t1, so t13 leads and t2 ends the list.
  for (int i = 1; i <= 13; ++i) push_activity(s, "info", "t" + std::to_string(i), "d");
  ASSERT_EQ(s.activity.size(), 12u);
  EXPECT_EQ(s.activity.front().title, "t13");
  EXPECT_EQ(s.activity.back().title, "t2");

  // Artifacts are also newest first, with a cap of 10: the eleventh push drops a1.
  for (int i = 1; i <= 11; ++i) {
    records::ReviewArtifact a;
    a.title = "a" + std::to_string(i);
    push_artifact(s, a);
  }
  ASSERT_EQ(s.artifacts.size(), 10u);
  EXPECT_EQ(s.artifacts.front().title, "a11");
  EXPECT_EQ(s.artifacts.back().title, "a2");
}

TEST(StateFeeds, TranscriptMapIsWrittenInAgentIdOrder) {
  records::AppStateDto s = seed_app_state("/w");
  s.terminal_by_agent.clear();
  // The agents are posted in reverse alphabetical order, so a map that kept insertion order would
  // fail here. Posting also has to create the entry, since the map was just cleared.
  for (const char* agent : {"gemini", "codex", "claude"}) post_terminal_line(s, agent, agent, "x");
  const std::string json = records::to_json_compact(s);
  // The search text includes the colon and the opening of a filled list, so it finds the map key
  // and not the same agent name used as a value elsewhere in the JSON.
  const auto claude = json.find("\"claude\":[{");
  const auto codex = json.find("\"codex\":[{");
  const auto gemini = json.find("\"gemini\":[{");
  ASSERT_NE(claude, std::string::npos);
  EXPECT_LT(claude, codex);
  EXPECT_LT(codex, gemini);
}

TEST(StateFeeds, IdsMadeTogetherDiffer) {
  // A set drops duplicates, so a single repeated id would leave fewer than 1000 entries.
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) ids.insert(new_prefixed_id("job"));
  EXPECT_EQ(ids.size(), 1000u);
}

TEST(GitState, StatusListingCounts) {
  // Blank and whitespace-only lines do not count, CRLF endings are accepted, a rename is one
  // entry, and a last line without a newline still counts.
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {{" M a.txt\r\n\r\n?? b.txt\r\n", 2},
                                                                    {"", 0},
                                                                    {"R  old -> new", 1},
                                                                    {"  \n\t\n", 0},
                                                                    {" M a\n M b\n M c", 3}};
  for (const auto& [listing, count] : cases) EXPECT_EQ(count_status_entries(listing), count) << listing;
}

int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

TEST(GitState, RefreshFromTheRealGit) {
  TempDir tmp;
  const std::string repo = tmp.file("repo");
  // The branch is named explicitly and the identity passed with -c, so the result does not depend
  // on the git configuration of the machine. The empty commit leaves a clean tree, and the two
  // touched files then make exactly two untracked entries.
  ASSERT_EQ(sh("git init -q -b feature-x '" + repo + "' && cd '" + repo +
               "' && git -c user.email=t@t -c user.name=t commit -q --allow-empty -m init && touch one two"),
            0);
  // The starting values differ from what git will answer, so a field that was refreshed can be
  // told from one left alone: 7 must become 2, while the 3 failing checks must stay.
  records::WorkspaceState ws;
  ws.project_root = repo;
  ws.branch = "main";
  ws.dirty_files = 7;
  ws.failing_checks = 3;
  refresh_workspace_git_state(ws);
  EXPECT_EQ(ws.branch, "feature-x");
  EXPECT_EQ(ws.dirty_files, 2u);
  EXPECT_EQ(ws.failing_checks, 3u);

  // A clean tree counts 0; where no status answers (no repository here) the
  // count is unknown rather than the last one or 0, and the branch is kept.
  ASSERT_EQ(sh("rm '" + repo + "/one' '" + repo + "/two'"), 0);
  refresh_workspace_git_state(ws);
  EXPECT_EQ(ws.dirty_files, 0u);
  ws.dirty_files = 5;
  // Git searches parent folders for a repository, so this case relies on the temporary folder not
  // lying inside one.
  ws.project_root = tmp.file("plain");
  ASSERT_EQ(sh("mkdir '" + ws.project_root + "'"), 0);
  refresh_workspace_git_state(ws);
  EXPECT_EQ(ws.branch, "feature-x");
  EXPECT_EQ(ws.dirty_files, std::nullopt);
  EXPECT_FALSE(git_output_trimmed(ws.project_root, {"branch", "--show-current"}).has_value());
}

// Members are built in declaration order: tmp must exist before data can point the override at a
// folder inside it.
class PublishTest : public testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv data{kDataDirOverrideEnv, tmp.file("data")};
  AppStore store;
  RecordingEventSink sink;
  void SetUp() override { store.state = make_part<records::AppStateDto>(seed_app_state("/w")); }
};

TEST_F(PublishTest, LineEventCarriesTheStoredLine) {
  records::TerminalLine line{"line-1", "system", "hello", "10:00"};
  append_and_emit_terminal_line(store, &sink, "gemini", line);
  auto events = sink.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "terminal-line");
  EXPECT_EQ(
      events[0].payload_json,
      R"({"agentId":"gemini","line":{"id":"line-1","speaker":"system","content":"hello","time":"10:00"}})");
  auto guard = store.state->lock();
  // The seed already holds a gemini line, so the new one is looked for at the back.
  EXPECT_EQ((*guard)->terminal_by_agent.at("gemini").back(), line);
}

TEST_F(PublishTest, PublishSavesAndEmitsTheSameState) {
  publish_app_state(store, &sink);
  auto events = sink.events_named("app-state");
  ASSERT_EQ(events.size(), 1u);
  auto guard = store.state->lock();
  const auto held = records::to_json_compact(**guard);
  EXPECT_EQ(events[0].payload_json, held);
  // The file is parsed and written again in compact form before the comparison, so its layout on
  // disk does not matter, only its content.
  auto saved = records::deserialize_app_state_dto_from_json_text(
      quarrow_test::read_file(tmp.file("data/session.json")));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(records::to_json_compact(*saved), held);
}

TEST_F(PublishTest, PoisonedLockDropsLinesAndPublishes) {
  try {
    (void)store.state->with([](records::AppStateDto&) { throw std::runtime_error("worker failed"); });
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(store.state->poisoned());
  append_and_emit_terminal_line(store, &sink, "codex", records::TerminalLine{"l", "s", "c", "t"});
  publish_app_state(store, &sink);
  // Both calls return normally on a poisoned lock. Nothing in this test saved earlier, so a
  // missing session.json proves that the publish wrote nothing.
  EXPECT_TRUE(sink.events().empty());
  EXPECT_FALSE(std::filesystem::exists(tmp.file("data/session.json")));
}

TEST(StateEvents, FailingSinkIsIgnored) {
  struct Throwing : EventSink {
    void emit(std::string_view, std::string) override { throw std::runtime_error("no page"); }
  } sink;
  auto s = seed_app_state("/w");
  // Telling the page is best effort: an exception from the sink must not reach the caller, and a
  // null sink is accepted too.
  EXPECT_NO_THROW(emit_app_state(&sink, s));
  EXPECT_NO_THROW(emit_terminal_line(&sink, "codex", s.terminal_by_agent.at("codex")[0]));
  EXPECT_NO_THROW(emit_app_state(nullptr, s));
}

}  // namespace
}  // namespace quarrow::core
