/*
 * Checks the order of tree entries and file mention candidates: folders before files, then the
 * lower-cased path, with equal keys left as they came. Two tests sort short hand-written lists and
 * compare the resulting paths. The last draws keys from a seeded generator, sorts their positions
 * with std::stable_sort and key_precedes_parts, and expects the same positions from
 * positions_in_order on one thread and on eight. It shows that the two agree, while the wanted
 * order itself is pinned by the hand-written lists.
 */
#include "workspace/internal/workspace_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

namespace quarrow::workspace {
namespace {

WorkspaceTreeEntry entry(const std::string& path, const char* kind) { return {path, path, kind, false}; }

std::vector<std::string> paths(const std::vector<WorkspaceTreeEntry>& entries) {
  std::vector<std::string> out;
  // The slash makes the kind visible in the expected lists. The std::string keeps this a
  // comparison of text even if both sides are character pointers.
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
  // A prefix goes first, so ab comes before abc. The two accented names share their first two
  // letters once lower-cased, and the plain a of the third sorts before an accented e.
  EXPECT_EQ(paths(entries), (std::vector<std::string>{"Yak/", "zoo/", "A.txt", "ab", "abc", "b.txt", "Z",
                                                      "\u00e9ta", "\u00c9t\u00e9"}));
  EXPECT_TRUE(tree_entry_precedes(entry("zoo", kDirectoryKind), entry("a", kFileKind)));
  // Both keys are equal once lower-cased, and a strict order must then answer false; std sorts
  // have undefined behaviour otherwise.
  EXPECT_FALSE(tree_entry_precedes(entry("A", kFileKind), entry("a", kFileKind)));
}

TEST(WorkspaceOrder, EqualKeysKeepTheirOrder) {
  std::vector<FileMentionCandidate> candidates;
  // README, Readme and readme share one key, as do src/b and src/B, so only their order of arrival
  // can decide between them.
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

// The sort by numbers of eight bytes gives the stable sort of the texts: keys
// that share long prefixes, end inside one another's eight bytes, are equal,
// or part past the bytes all of them share; on one thread and in buckets.
TEST(WorkspaceOrder, PositionsInOrderAreTheStableSortOfTheKeys) {
  // The fixed seed gives the same keys on each run, so a failure can be repeated.
  std::mt19937 random(7);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::vector<std::string> parts = {"a",        "b", "doc/", "doc/lib", "x",
                                          "\xc3\xa9", "-", "/",    "entry-0", "zz"};
  // Whole parts are appended, so a key can overshoot its size: 39 may give up to 45 bytes, as the
  // longest part has seven. Size 0 gives the empty key.
  auto key = [&](std::size_t size) {
    std::string k;
    while (k.size() < size) k += parts[pick(parts.size())];
    return k;
  };
  struct Case {
    std::string name;
    std::vector<std::pair<bool, std::string>> keys;
  };
  std::vector<Case> cases;
  cases.push_back({"none", {}});
  cases.push_back({"one", {{true, "a"}}});
  // The texts end just before, at and just after 8 and 16 bytes. Positions 0, 5 and 8 hold the
  // same key and must come out in that order.
  cases.push_back({"prefixes",
                   {{true, "abcdefgh"},
                    {true, "abcdefg"},
                    {true, "abcdefghi"},
                    {true, ""},
                    {false, "abcdefgh"},
                    {true, "abcdefgh"},
                    {true, "abcdefghijklmnopq"},
                    {true, "abcdefghijklmnop"},
                    {true, "abcdefgh"}}});
  for (const std::size_t count : {std::size_t{200}, std::size_t{40000}}) {
    Case shared{"shared prefix " + std::to_string(count), {}};
    Case mixed{"mixed " + std::to_string(count), {}};
    for (std::size_t i = 0; i < count; ++i) {
      // Numbers are drawn with repetition, so equal keys can turn up among those sharing the
      // prefix.
      shared.keys.push_back({pick(5) != 0, "entry-0" + std::to_string(pick(count)) + ".txt"});
      mixed.keys.push_back({pick(3) != 0, key(pick(40))});
    }
    cases.push_back(std::move(shared));
    cases.push_back(std::move(mixed));
  }
  for (const Case& c : cases) {
    std::vector<std::uint32_t> expected(c.keys.size());
    std::iota(expected.begin(), expected.end(), 0u);
    // Positions are sorted, not keys; they start ascending, so stability leaves equal keys in
    // ascending position.
    std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
      return key_precedes_parts(c.keys[a].first, c.keys[a].second, c.keys[b].first, c.keys[b].second);
    });
    for (const unsigned threads : {1u, 8u}) {
      const auto got = positions_in_order(c.keys.size(), threads, [&](std::size_t i) {
        // The view points into c.keys, which outlives the call; a view of a temporary string would
        // dangle.
        return std::pair<bool, std::string_view>(c.keys[i].first, c.keys[i].second);
      });
      // Given both ends of both ranges, std::equal also fails when the lengths differ.
      EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin(), expected.end()))
          << c.name << " on " << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace quarrow::workspace
