// The real program started on a data folder whose every store is damaged as
// no writer of ours leaves it: the page's first notices name each file and
// where its bytes were kept, the kept copy holds them unchanged, and a second
// start has nothing left to tell.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/program_page.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

struct Damaged {
  const char* folder;  // under the test's root
  const char* name;
  const char* text;
  const char* kept_as = ".unreadable-";  // what the kept copy's name adds to the file's
};

const Damaged kDamaged[] = {
    {"data", "terminal-state.db", "not a database, only text", ".recovery-"},
    {"data", "settings.json", "{\"processTimeoutMs\": "},
    {"data", "session.json", "{not json"},
    {"data", "context.json", "[]"},
    {"data", "claude-approval-rules.json", "{\"alwaysAllowByProject\": 5}"},
    {"xdg/quarrow", "session-management.json", "{\"archivedAtBySessionKey\": {\"k\": 1}"},
    {"xdg/quarrow", "automation-jobs.json", "[{\"id\": \"j1\", \"name\": "},
    {"xdg/quarrow", "automation-runs.json", "[{\"id\": "},
    {"xdg/quarrow", "automation-workflows.json", "{}"},
    {"xdg/quarrow", "automation-workflow-runs.json", "[] x"},
    {"xdg/quarrow", "automation-rules.json", "{\"allowGitPush\": "},
};

std::vector<std::string> notices_at_start(quarrow_test::HeadlessQuarrow& program) {
  quarrow_test::ProgramPage page(program);
  EXPECT_TRUE(page.open());
  if (!page.open()) return {};
  auto answer = page.call("take_startup_notices", quarrow_test::loopback::json::object());
  EXPECT_TRUE(answer.contains("result")) << answer.dump();
  return answer.value("result", std::vector<std::string>{});
}

}  // namespace

TEST(DamagedStores, EachIsNamedAtStartAndKeptAside) {
  quarrow_test::TempDir scratch{"quarrow-damaged-stores"};
  const fs::path root = scratch.path();
  for (const char* dir : {"home", "xdg/quarrow", "data"}) fs::create_directories(root / dir);
  for (const auto& d : kDamaged) quarrow_test::write_file((root / d.folder / d.name).string(), d.text);

  std::vector<std::string> notices;
  {
    quarrow_test::HeadlessQuarrow program(root);
    ASSERT_TRUE(program.started());
    notices = notices_at_start(program);
    EXPECT_EQ(program.terminate(std::chrono::seconds(10)), 0);
  }
  for (const auto& d : kDamaged) {
    SCOPED_TRACE(d.name);
    std::vector<std::string> kept;
    for (const auto& entry : quarrow_test::folder_names((root / d.folder).string()))
      if (entry.starts_with(std::string(d.name) + d.kept_as)) kept.push_back(entry);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(quarrow_test::read_file((root / d.folder / kept[0]).string()), d.text);
    std::size_t named = 0;
    for (const auto& n : notices) named += n.find(kept[0]) != std::string::npos;
    EXPECT_EQ(named, 1u) << testing::PrintToString(notices);
  }

  // Mended at the first start: the second finds nothing to tell.
  quarrow_test::HeadlessQuarrow again(root);
  ASSERT_TRUE(again.started());
  EXPECT_EQ(notices_at_start(again), std::vector<std::string>{});
  EXPECT_EQ(again.terminate(std::chrono::seconds(10)), 0);
}
