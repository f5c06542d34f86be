// Discards of names that differ from a tracked neighbour only by a blank at
// either end, a trailing tab or dot, case or a decomposed accent, and of a
// name as long as a name may be: each acts on its own file, locally and on an
// SSH host, and what it removed or rewrote comes back from the trash.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "git/git_changes.hpp"
#include "git/git_fixture.hpp"
#include "platform/path_text.hpp"
#include "process/ssh_fixture.hpp"
#include "workspace/workspace_items.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::git {
namespace {

namespace fs = std::filesystem;
using quarrow_test::read_file;
using quarrow_test::Repo;

// Tracked names, each with the untracked neighbour a page could take it for.
const std::vector<std::pair<std::string, std::string>> kPairs = {
    {"a blank.txt", " a blank.txt"}, {"b.txt", "b.txt "},           {"c.txt", "c.txt\t"}, {"d.txt", "d.txt."},
    {"Case.txt", "case.txt"},        {"\u00e9.txt", "e\u0301.txt"},
};

// 255 bytes: the longest a name may be, too long for "<name>.trashinfo".
std::string longest(char c) { return std::string(251, c) + ".txt"; }

std::map<std::string, std::string> work_tree(const Repo& repo) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(repo.path()))
    if (entry.is_regular_file()) out[entry.path().filename().string()] = read_file(entry.path().string());
  return out;
}

class ListedNamesDiscard : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<test::SshServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    if (GetParam() && !server_->skip_reason.empty()) GTEST_SKIP() << server_->skip_reason;
    for (const auto& [tracked, neighbour] : kPairs) repo_.write(tracked, "tracked [" + tracked + "]\n");
    repo_.write(longest('t'), "tracked long\n");
    repo_.git({"add", "-A"});
    repo_.git({"commit", "-q", "-m", "base"});
    for (const auto& [tracked, neighbour] : kPairs) {
      repo_.write(tracked, "work [" + tracked + "]\n");
      repo_.write(neighbour, "untracked [" + neighbour + "]\n");
    }
    repo_.write(longest('t'), "work long\n");
    repo_.write(longest('u'), "untracked long\n");
  }
  process::WorkspaceTarget target() const {
    if (!GetParam()) return process::LocalTarget{repo_.path()};
    return process::RemoteTarget{repo_.path(), server_->key_login(server_->user)};
  }
  Expected<std::vector<records::TrashedItem>> discard(const std::string& name) const {
    return discard_file_on_target(target(), path_for_page(name));
  }

  static inline std::unique_ptr<test::SshServer> server_;
  Repo repo_;
};

TEST_P(ListedNamesDiscard, EachNameIsDiscardedAsItselfAndComesBack) {
  const auto before = work_tree(repo_);
  std::vector<records::TrashedItem> went;
  auto take = [&](const std::string& name, bool copy) {
    auto removed = discard(name);
    ASSERT_TRUE(removed) << "[" << name << "]: " << removed.error();
    ASSERT_EQ(removed->size(), 1u) << "[" << name << "]";
    const auto& item = removed->front();
    EXPECT_EQ(item.copy, copy) << "[" << name << "]";
    // The entry holds what the name held: the untracked file, or the tracked one's work.
    EXPECT_EQ(read_file(path_from_page(item.trashed_to)), before.at(name)) << "[" << name << "]";
    went.push_back(item);
  };

  // The untracked neighbours first: the tracked names keep their work.
  for (const auto& [tracked, neighbour] : kPairs) take(neighbour, false);
  take(longest('u'), false);
  auto now = work_tree(repo_);
  for (const auto& [tracked, neighbour] : kPairs) {
    EXPECT_FALSE(now.count(neighbour)) << "[" << neighbour << "]";
    EXPECT_EQ(now[tracked], "work [" + tracked + "]\n") << "[" << tracked << "]";
  }
  // A trailing "/" names a folder: the tracked file of that name is left as it is.
  for (const auto& [tracked, neighbour] : kPairs) {
    auto refused = discard(tracked + "/");
    ASSERT_FALSE(refused) << "[" << tracked << "/]";
    EXPECT_EQ(refused.error(), workspace::kNotAFolderMessage);
  }
  EXPECT_EQ(work_tree(repo_), now);

  // Then the tracked names: each goes back to git's text, its work kept in the trash.
  for (const auto& [tracked, neighbour] : kPairs) take(tracked, true);
  take(longest('t'), true);
  for (const auto& [tracked, neighbour] : kPairs)
    EXPECT_EQ(read_file(repo_.file(tracked)), "tracked [" + tracked + "]\n") << "[" << tracked << "]";
  EXPECT_EQ(read_file(repo_.file(longest('t'))), "tracked long\n");
  EXPECT_EQ(repo_.git({"status", "--porcelain"}), "");

  // Every one comes back: the work tree is as it was.
  auto restored = workspace::restore_target_trashed_items(target(), went);
  ASSERT_TRUE(restored) << restored.error();
  for (const auto& r : *restored) EXPECT_TRUE(r.restored) << "[" << r.path << "]: " << r.error.value_or("");
  EXPECT_EQ(work_tree(repo_), before);
}

// A copy comes back only over the text the discard left: a file changed
// since keeps its change.
TEST_P(ListedNamesDiscard, AKeptCopyNeverReplacesALaterChange) {
  auto removed = discard("b.txt");
  ASSERT_TRUE(removed && removed->size() == 1u) << (removed ? "" : removed.error());
  repo_.write("b.txt", "changed after the discard\n");
  auto restored = workspace::restore_target_trashed_items(target(), *removed);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_FALSE(restored->front().restored);
  EXPECT_EQ(restored->front().error, workspace::kChangedSinceDiscardMessage);
  EXPECT_EQ(read_file(repo_.file("b.txt")), "changed after the discard\n");
}

INSTANTIATE_TEST_SUITE_P(Roads, ListedNamesDiscard, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Ssh" : "Local"; });

}  // namespace
}  // namespace quarrow::git
