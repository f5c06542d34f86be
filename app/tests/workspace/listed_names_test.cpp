// Names that differ from a neighbour only by a blank at either end, a trailing
// tab or dot, case or a decomposed accent: every workspace command that takes
// a path acts on the file it names and changes no other, locally and through
// the SSH helpers; a path ending in "/" names a folder, never the file.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/content_hash.hpp"
#include "platform/path_text.hpp"
#include "process/workspace_target.hpp"
#include "ssh_workspace_fixture.hpp"
#include "support/temp_dir.hpp"
#include "workspace/preview_files.hpp"
#include "workspace/workspace_items.hpp"
#include "workspace/workspace_paths.hpp"
#include "workspace/workspace_tree.hpp"

namespace quarrow::workspace {
namespace {

namespace fs = std::filesystem;
using quarrow_test::read_file;

// Each with its neighbour just after it.
const std::vector<std::string> kNames = {
    "a blank.txt", " a blank.txt", "b.txt",    "b.txt ",   "c.txt",      "c.txt\t",
    "d.txt",       "d.txt.",       "Case.txt", "case.txt", "\u00e9.txt", "e\u0301.txt",
};

// The name sits inside brackets in the text, so content taken from a neighbour never compares
// equal: "b.txt" and "b.txt " hold different texts.
std::string own(const std::string& name) { return "content of [" + name + "]\n"; }

// Each test states its check once and each_road runs it twice, first against a local target and
// then against one reached over SSH, on the same tree of confusable names.
class ListedNames : public SshWorkspaceTest {
 protected:
  // Puts the starting tree back before each road. The first call builds the workspace through the
  // fixture; the next finds root_ set, clears that folder and writes the tree again, so nothing
  // the local road saved, trashed or created reaches the SSH one.
  void fresh() {
    // The folders "dir" and "dir " hold files with different names, so a listing shows which of
    // the two was read.
    quarrow_test::Tree tree = {{"w/dir/in dir.txt", "dir"}, {"w/dir /in dir blank.txt", "dir blank"}};
    for (const auto& name : kNames) tree.push_back({"w/" + name, own(name)});
    if (root_.empty()) {
      make_workspace(tree);
    } else {
      fs::remove_all(root_);
      quarrow_test::make_tree(top_.path(), tree);
    }
  }

  // Every file of the root (not below it) by name, and its content.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    // Folders are left out, so "dir" and "dir " do not count towards the comparisons with kNames.
    for (const auto& entry : fs::directory_iterator(root_))
      if (entry.is_regular_file()) out[entry.path().filename().string()] = read_file(entry.path().string());
    return out;
  }

  void each_road(const std::function<void(const process::WorkspaceTarget&, const std::string&)>& check) {
    for (const bool ssh : {false, true}) {
      fresh();
      // A fatal assertion ends only the function it stands in, so the state is asked for here; a
      // fatal failure in the local check stops the SSH road at this point as well.
      if (HasFatalFailure() || IsSkipped()) return;
      SCOPED_TRACE(ssh ? "ssh" : "local");
      check(ssh ? remote() : local(), ssh ? "ssh" : "local");
    }
  }
};

TEST_F(ListedNames, ReadsAndSavesActOnTheirOwnFile) {
  each_road([&](const process::WorkspaceTarget& target, const std::string&) {
    std::map<std::string, std::string> saved;
    for (const auto& name : kNames) {
      auto read = read_target_preview_file(target, name);
      ASSERT_TRUE(read) << name << ": " << read.error();
      EXPECT_EQ(read->content, own(name)) << "[" << name << "]";
      // The version just read goes back with the save, which would otherwise be refused as made
      // over a changed file.
      auto written = write_target_preview_file(target, name, "saved [" + name + "]", read->version);
      ASSERT_TRUE(written) << name << ": " << written.error();
      saved[name] = "saved [" + name + "]";
    }
    auto now = files();
    // Indexing adds a missing name with an empty text, so a lost file fails here, while the size
    // below catches a file made under some altered name.
    for (const auto& [name, text] : saved) EXPECT_EQ(now[name], text) << "[" << name << "]";
    EXPECT_EQ(now.size(), kNames.size()) << "no file made beside them";
  });
}

TEST_F(ListedNames, APathEndingInASlashNamesNoFile) {
  each_road([&](const process::WorkspaceTarget& target, const std::string&) {
    const auto before = files();
    // Without its last slash each of these names a file of the tree, so a command that dropped the
    // slash would find something to act on.
    for (const std::string path : {"b.txt/", "b.txt /", "/c.txt\t/"}) {
      auto read = read_target_preview_file(target, path);
      ASSERT_FALSE(read) << path;
      EXPECT_EQ(read.error(), kNotAFolderMessage) << path;
      // This is the true version of "b.txt", so the refusal of "b.txt/" cannot come from a stale
      // version.
      auto saved = write_target_preview_file(target, path, "x", content_version(own("b.txt")));
      ASSERT_FALSE(saved) << path;
      EXPECT_EQ(saved.error(), kNotAFolderMessage) << path;
      auto trashed = trash_target_workspace_item(target, path);
      ASSERT_FALSE(trashed) << path;
      EXPECT_EQ(trashed.error(), kNotAFolderMessage) << path;
    }
    EXPECT_EQ(files(), before);
  });
}

// Each neighbour trashed leaves the name it resembles, and comes back from
// the trash the answer names.
TEST_F(ListedNames, TrashTakesItsOwnFileAndBringsItBack) {
  each_road([&](const process::WorkspaceTarget& target, const std::string& road) {
    const auto before = files();
    std::vector<records::TrashedItem> went;
    // Odd places hold the second name of each pair: "b.txt " at 3 goes to the trash and "b.txt" at
    // 2 has to stay.
    for (std::size_t i = 1; i < kNames.size(); i += 2) {
      auto trashed = trash_target_workspace_item(target, kNames[i]);
      ASSERT_TRUE(trashed) << kNames[i] << ": " << trashed.error();
      EXPECT_EQ(trashed->path, kNames[i]);
      EXPECT_EQ(trashed->bin, road == "ssh" ? "workspace" : "trash");
      EXPECT_EQ(read_file(path_from_page(trashed->trashed_to)), own(kNames[i]));
      went.push_back(*trashed);
    }
    auto now = files();
    for (std::size_t i = 0; i < kNames.size(); ++i)
      EXPECT_EQ(now.count(kNames[i]), i % 2 == 0 ? 1u : 0u) << "[" << kNames[i] << "]";
    for (const auto& [name, text] : now) EXPECT_EQ(text, own(name)) << "[" << name << "]";

    auto restored = restore_target_trashed_items(target, went);
    ASSERT_TRUE(restored) << restored.error();
    // The call can succeed while a single item fails, so each record is asked for its own outcome.
    for (const auto& r : *restored) EXPECT_TRUE(r.restored) << r.path << ": " << r.error.value_or("");
    EXPECT_EQ(files(), before);
    // Back once: a second restore finds nothing to bring and changes nothing.
    auto again = restore_target_trashed_items(target, {went.front()});
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->front().restored);
    EXPECT_EQ(files(), before);
  });
}

TEST_F(ListedNames, CreationsAndListingsTakeTheNameAsGiven) {
  each_road([&](const process::WorkspaceTarget& target, const std::string&) {
    const auto before = files();
    // Trimming would turn this name into "b.txt", which exists, and the creation would fail; kept
    // whole, it is a new name beside three similar ones.
    ASSERT_TRUE(create_target_workspace_file(target, "b.txt\t "));
    auto taken = create_target_workspace_file(target, "b.txt ");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), "File already exists.");
    auto now = files();
    EXPECT_EQ(now["b.txt\t "], "");
    // With the new file taken out, the rest must equal the earlier state, which also shows that
    // the refused creation left "b.txt " as it was.
    now.erase("b.txt\t ");
    EXPECT_EQ(now, before);

    for (const auto& [folder, child] :
         {std::pair<std::string, std::string>{"dir", "dir/in dir.txt"}, {"dir ", "dir /in dir blank.txt"}}) {
      auto listed = list_target_workspace_entries(target, folder);
      ASSERT_TRUE(listed) << "[" << folder << "]: " << listed.error();
      ASSERT_EQ(listed->size(), 1u) << "[" << folder << "]";
      EXPECT_EQ(listed->front().path, child);
    }
  });
}

}  // namespace
}  // namespace quarrow::workspace
