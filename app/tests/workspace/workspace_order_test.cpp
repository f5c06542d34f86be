#include "workspace/internal/workspace_order.hpp"

#include <gtest/gtest.h>

namespace quarrow::workspace {
namespace {

WorkspaceTreeEntry entry(const std::string& path, const char* kind) { return {path, path, kind, false}; }

std::vector<std::string> paths(const std::vector<WorkspaceTreeEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.path + (e.kind == std::string(kDirectoryKind) ? "/" : ""));
  return out;
}

TEST(WorkspaceOrder, FoldersFirstThenTheLowerCasedPath) {
  std::vector<WorkspaceTreeEntry> entries = {
      entry("b.txt", kFileKind),         entry("zoo", kDirectoryKind), entry("A.txt", kFileKind),
      entry("Yak", kDirectoryKind),      entry("ab", kFileKind),       entry("abc", kFileKind),
      entry("\u00c9t\u00e9", kFileKind),  // "Été" sorts as "été", after every ASCII letter
      entry("\u00e9ta", kFileKind),      entry("Z", kFileKind),
  };
  sort_tree_entries(entries);
  EXPECT_EQ(paths(entries), (std::vector<std::string>{"Yak/", "zoo/", "A.txt", "ab", "abc", "b.txt", "Z",
                                                      "\u00e9ta", "\u00c9t\u00e9"}));
  EXPECT_TRUE(tree_entry_precedes(entry("zoo", kDirectoryKind), entry("a", kFileKind)));
  EXPECT_FALSE(tree_entry_precedes(entry("A", kFileKind), entry("a", kFileKind)));
}

TEST(WorkspaceOrder, EqualKeysKeepTheirOrder) {
  std::vector<FileMentionCandidate> candidates;
  for (const char* p : {"README", "src/b", "Readme", "readme", "SRC/A", "src/B"})
    candidates.push_back({p, p, p, std::nullopt, kFileKind});
  candidates.push_back({"deep/er/dir", "dir", "deep/er/dir", std::nullopt, kDirectoryKind});
  sort_file_candidates(candidates);
  std::vector<std::string> order;
  for (const auto& c : candidates) order.push_back(c.relative_path);
  // Every folder of the tree before every file, however deep.
  EXPECT_EQ(order, (std::vector<std::string>{"deep/er/dir", "README", "Readme", "readme", "SRC/A", "src/b",
                                             "src/B"}));
  EXPECT_TRUE(file_candidate_precedes(candidates[0], candidates[1]));
}

}  // namespace
}  // namespace quarrow::workspace
