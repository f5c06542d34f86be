// Two pages of one running program change one tab list at the same moment,
// each on the revision it read: the tab ends as one of them made it, the other
// page is told why its change did not land, and nothing is made in a place
// another page removed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/program_page.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using quarrow_test::loopback::json;

namespace {

json workspace(const std::string& name) {
  return {{"id", "w"},
          {"name", name},
          {"rootPath", "/src/work"},
          {"locationKind", "local"},
          {"branch", "main"},
          {"currentWriter", "codex"},
          {"activeAgent", "codex"},
          {"dirtyFiles", 0},
          {"failingChecks", 0},
          {"lastSnapshot", nullptr}};
}

json tab(const std::string& id, const std::string& title, const std::string& cli,
         const json& handoff = nullptr) {
  return {{"id", id},
          {"title", title},
          {"workspaceId", "w"},
          {"selectedCli", cli},
          {"selectedAgent", nullptr},
          {"planMode", false},
          {"fastMode", false},
          {"effortLevel", nullptr},
          {"modelOverrides", json::object()},
          {"permissionOverrides", json::object()},
          {"transportSessions", json::object()},
          {"contextBoundariesByCli", json::object()},
          {"handoff", handoff},
          {"draftPrompt", ""},
          {"draftAttachments", json::array()},
          {"status", "idle"},
          {"lastActiveAt", "2026-01-01T00:00:00.000Z"}};
}

json handoff_to(const std::string& id, const std::string& cli) {
  return {{"id", id},
          {"status", "preparing"},
          {"fromCli", "codex"},
          {"toCli", cli},
          {"summary", nullptr},
          {"error", nullptr},
          {"createdAt", "2026-01-01T00:00:00.000Z"}};
}

json state(const std::vector<json>& workspaces, const std::vector<json>& tabs) {
  json out = {{"activeTerminalTabId", nullptr}, {"chatSessions", json::object()}};
  out["workspaces"] = json::array();
  out["terminalTabs"] = json::array();
  for (const auto& w : workspaces) out["workspaces"].push_back(w);
  for (const auto& t : tabs) out["terminalTabs"].push_back(t);
  return out;
}

std::string error_of(const json& answer) { return answer.value("error", std::string()); }

struct TwoPages {
  TwoPages() : program(made(scratch.path())), a(program), b(program, a) {}
  static fs::path made(const fs::path& root) {
    for (const char* dir : {"home", "xdg", "data"}) fs::create_directories(root / dir);
    return root;
  }
  bool open() const { return program.started() && a.open() && b.open(); }
  json save(quarrow_test::ProgramPage& page, const json& s, const json& revision) {
    return page.call("save_terminal_state", {{"state", s}, {"revision", revision}});
  }
  std::uint64_t revision() {
    return a.call("load_page_state_revision", json::object())["result"]["revision"].get<std::uint64_t>();
  }
  json stored() { return a.call("load_terminal_state", json::object())["result"]; }

  quarrow_test::TempDir scratch{"quarrow-tab-pages"};
  quarrow_test::HeadlessQuarrow program;
  quarrow_test::ProgramPage a;
  quarrow_test::ProgramPage b;
};

TEST(TabPages, TwoSwitchesOfOneTabAtOnceLeaveOneCliWithItsHandoff) {
  TwoPages pages;
  ASSERT_TRUE(pages.open());
  const auto first = pages.save(pages.a, state({workspace("work")}, {tab("t", "work", "codex")}), nullptr);
  ASSERT_FALSE(first.contains("error")) << first.dump();
  const auto read = pages.revision();

  // Both pages switch the tab on the state they read, at the same moment.
  const int to_claude = pages.a.send(
      "save_terminal_state",
      {{"state", state({workspace("work")}, {tab("t", "work", "claude", handoff_to("h-a", "claude"))})},
       {"revision", read}});
  const int to_gemini = pages.b.send(
      "save_terminal_state",
      {{"state", state({workspace("work")}, {tab("t", "work", "gemini", handoff_to("h-b", "gemini"))})},
       {"revision", read}});
  const json answers[] = {pages.a.answer(to_claude), pages.b.answer(to_gemini)};
  ASSERT_NE(answers[0].contains("error"), answers[1].contains("error"))
      << answers[0].dump() << answers[1].dump();
  const bool claude_won = !answers[0].contains("error");
  const std::string winner = claude_won ? "claude" : "gemini";
  const std::string loser = claude_won ? "gemini" : "claude";
  const std::string refusal = error_of(answers[claude_won ? 1 : 0]);
  EXPECT_NE(refusal.find("另一个页面刚把标签页「work」切换到 " + winner), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("这次切换到 " + loser + " 没有保存"), std::string::npos) << refusal;

  // The tab's CLI and its hand-over are the winner's.
  auto stored_tab = pages.stored()["terminalTabs"][0];
  EXPECT_EQ(stored_tab["selectedCli"], winner);
  EXPECT_EQ(stored_tab["handoff"]["id"], claude_won ? "h-a" : "h-b");
  // The loser's hand-over runs no CLI: it is refused before anything starts.
  auto prepared = (claude_won ? pages.b : pages.a)
                      .call("prepare_cli_handoff", {{"request",
                                                     {{"terminalTabId", "t"},
                                                      {"workspaceId", "w"},
                                                      {"projectRoot", "/src/work"},
                                                      {"projectName", "work"},
                                                      {"fromCli", "codex"},
                                                      {"toCli", loser}}}});
  EXPECT_NE(error_of(prepared).find("正在准备交接给 " + winner), std::string::npos) << prepared.dump();

  // A page behind both, with the tab as it read it, only renames it: that is no switch, and lands.
  const auto renamed = pages.save(pages.b, state({workspace("work")}, {tab("t", "renamed", "codex")}), read);
  EXPECT_FALSE(renamed.contains("error")) << renamed.dump();
  stored_tab = pages.stored()["terminalTabs"][0];
  EXPECT_EQ(stored_tab["title"], "renamed");
  EXPECT_EQ(stored_tab["selectedCli"], winner);
  EXPECT_EQ(pages.program.terminate(std::chrono::seconds(10)), 0);
}

TEST(TabPages, ATabMadeWhereAnotherPageDeletedTheWorkspaceIsRefusedUntilTheUndo) {
  TwoPages pages;
  ASSERT_TRUE(pages.open());
  const auto kept = state({workspace("work")}, {tab("t", "work", "codex")});
  ASSERT_FALSE(pages.save(pages.a, kept, nullptr).contains("error"));
  const auto read = pages.revision();
  // A deletes the project; B, on the state before, makes a tab in it.
  ASSERT_FALSE(pages.save(pages.a, state({}, {}), read).contains("error"));
  const auto with_new_tab =
      state({workspace("work")}, {tab("t", "work", "codex"), tab("t2", "work 2", "codex")});
  const auto refused = pages.save(pages.b, with_new_tab, read);
  EXPECT_EQ(error_of(refused), "项目「work」已被另一个页面删除，在其中新建的标签页「work 2」没有保存。");
  auto stored = pages.stored();
  EXPECT_TRUE(stored.is_null() || stored["terminalTabs"].empty()) << stored.dump();

  // A takes its undo: the project is a place again, and B's tab lands on it.
  ASSERT_FALSE(pages.save(pages.a, kept, pages.revision()).contains("error"));
  const auto landed = pages.save(pages.b, with_new_tab, pages.revision());
  EXPECT_FALSE(landed.contains("error")) << landed.dump();
  EXPECT_EQ(pages.stored()["terminalTabs"].size(), 2u);
  EXPECT_EQ(pages.program.terminate(std::chrono::seconds(10)), 0);
}

}  // namespace
