// The real Claude CLI names its project folders by a rule of its own; a
// session it made in a folder whose name that rule changes most (an emoji, a
// link, a path long enough to be shortened) is listed and counted for the
// workspace of that folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "history/catalog_commands.hpp"
#include "history/usage_statistics.hpp"
#include "peers/peer_support.hpp"
#include "peers/test_run_bounds.hpp"
#include "storage/terminal_state_store.hpp"

namespace quarrow::history::test {
namespace {

namespace fs = std::filesystem;
namespace peers = quarrow_test::peers;

// A folder path of exactly `bytes` bytes below `base`, made of 200-byte names.
std::string path_of_length(std::string path, std::size_t bytes) {
  while (path.size() < bytes) {
    const std::size_t left = bytes - path.size() - 1;
    path += "/" + std::string(std::min<std::size_t>(left, 200), 'd');
  }
  return path;
}

TEST(ClaudeProjectFolders, ASessionTheCliMadeIsListedAndCountedForItsWorkspace) {
  REQUIRE_CLI(peers::Cli::claude);
  START_FAKE(fake, (peers::Json{{"default", {{"text", "ok"}, {"usage", {{"input", 12}, {"output", 7}}}}}}));
  peers::OfflineHome home(fake);
  const std::string work = home.workspace();
  const std::string emoji = work + "/表情😀dir";
  const std::string real = work + "/real";
  const std::string link = work + "/link";
  const std::string long_path = path_of_length(work + "/long", 4000);
  for (const auto& folder : {emoji, real, long_path}) fs::create_directories(folder);
  fs::create_directory_symlink(real, link);

  // Each workspace as the page stores it: the link by its own path.
  const std::vector<std::string> roots = {emoji, link, long_path};
  for (const auto& root : roots) {
    auto spec = home.command(peers::Cli::claude, peers::OfflineHome::one_shot_args(peers::Cli::claude, "hi"));
    spec.cwd = root;
    auto ran = process::run_to_completion(spec, quarrow_test::kTestRun);
    ASSERT_TRUE(ran.ok()) << ran.error();
    ASSERT_EQ(ran->exit_code, 0) << root.substr(0, 80) << ": " << ran->stderr_bytes;
  }

  peers::ProcessEnv env(home.env());
  quarrow_test::TempDir data;
  quarrow_test::ScopedEnv share("XDG_DATA_HOME", data.file("share"));
  core::AppStore store;
  auto storage = storage::open_terminal_storage(data.file("terminal-state.db"));
  ASSERT_TRUE(storage.ok()) << storage.error();
  store.storage = *storage;
  storage::PersistedTerminalState state;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    storage::PersistedWorkspaceRef w;
    w.id = "w" + std::to_string(i);
    w.name = w.id;
    w.root_path = roots[i];
    w.location_kind = "local";
    state.workspaces.push_back(w);
  }
  ASSERT_TRUE(storage::save_terminal_state(store.storage, state).ok());

  for (std::size_t i = 0; i < roots.size(); ++i) {
    SCOPED_TRACE(roots[i].substr(0, 80));
    auto listed =
        list_workspace_sessions("w" + std::to_string(i), std::nullopt, std::nullopt, std::nullopt, store);
    ASSERT_TRUE(listed.ok()) << listed.error();
    ASSERT_EQ(listed->data.size(), 1u);
    EXPECT_EQ(listed->data[0].engine, "claude");

    auto usage = local_usage_statistics("current", "all", "7d", roots[i]);
    ASSERT_TRUE(usage.ok()) << usage.error();
    EXPECT_EQ(usage->total_sessions, 1);
    EXPECT_EQ(usage->total_usage.input_tokens, 12);
  }
}

}  // namespace
}  // namespace quarrow::history::test
