/*
 * Checks folder listings and the whole-tree file index of a local workspace against trees built in
 * temporary folders. Small helpers turn entries and files into one line of text, so an expectation
 * shows order, kind and the has-children flag at once. Listings are checked for order, skipped
 * names, paths, pages and the byte bound. The index is checked against expected text, against a
 * plain one-thread walk kept here as the reference, and in its written JSON form, whose pages are
 * read back, joined and expanded. Both are also tried on links, on missing roots and on a folder
 * that cannot be read.
 */
#include "workspace/workspace_tree.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/path_text.hpp"
#include "support/as_nobody.hpp"
#include "support/walk_fixture.hpp"
#include "workspace/internal/workspace_order.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::workspace {
namespace {

using quarrow_test::make_tree;
using quarrow_test::TempDir;
namespace fs = std::filesystem;

// "name/" for a folder (then "+" when it has children), "name" for a file.
std::string shown_entries(const std::vector<WorkspaceTreeEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    if (!out.empty()) out += ' ';
    out += e.path;
    if (e.kind == kDirectoryKind) out += e.has_children ? "/+" : "/";
  }
  return out;
}

// A failure is recorded without stopping the test and an empty list is returned, so a check that
// expects nothing still fails on an error. The error is read only when there is no value, because
// the streamed message is evaluated only on failure.
std::vector<WorkspaceTreeEntry> listed(const std::string& root,
                                       const std::optional<std::string>& folder = {}) {
  auto entries = list_local_workspace_entries(root, folder);
  EXPECT_TRUE(entries) << entries.error();
  return entries ? *entries : std::vector<WorkspaceTreeEntry>{};
}

WorkspaceFileIndex indexed(const std::string& root) {
  auto index = build_local_file_index(root);
  EXPECT_TRUE(index) << index.error();
  return index ? *index : WorkspaceFileIndex{};
}

// Keeps the order of the index and marks folders with "/", without the "+" of shown_entries, since
// a file candidate carries no has-children flag.
std::string shown_files(const WorkspaceFileIndex& index) {
  std::string out;
  for (const auto& f : index.files)
    out += (out.empty() ? "" : " ") + f.relative_path + (f.kind == kDirectoryKind ? "/" : "");
  return out;
}

// A key ending in "/" makes an empty folder. The files "dist" and "build" tell the two walks
// apart: a listing leaves them out, while the index skips such names only for folders and so shows
// both files.
const quarrow_test::Tree kTree = {
    {"Yak/hair.txt", ""},
    {"zoo/", ""},
    {"empty/", ""},
    {"only_nm/node_modules/pkg.js", ""},
    {"only_git/.git/HEAD", ""},
    {"Node_Modules/x.js", ""},
    {".git/HEAD", ""},
    {".vscode/settings.json", ""},
    {"Apple.txt", ""},
    {"banana.txt", ""},
    {".hidden.txt", ""},
    {"dist", "a file named like a skipped folder"},
    {"build", ""},
    {"bad\xff.txt", ""},
};

// A root that is missing, is a file or is an empty folder gives the same empty result, not an
// error.
TEST(WorkspaceTree, MissingAndEmptyRootsListNothing) {
  TempDir top;
  make_tree(top.path(), {{"empty/", ""}, {"file", ""}});
  WorkspaceFileIndex empty;
  // Reading the key creates it with an empty list. An index holds its root's key even when nothing
  // is below it, so an index with no keys would not compare equal.
  empty.entries_by_parent[""];
  for (const std::string& root : {top.file("missing"), top.file("file"), top.file("empty")}) {
    EXPECT_TRUE(listed(root).empty()) << root;
    EXPECT_TRUE(indexed(root) == empty) << root;
  }
  auto answer = write_local_file_index(top.file("missing"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->json, R"({"root":"/","paths":[],"kinds":""})");
}

TEST(WorkspaceTree, ListingPutsFoldersFirstAndSkipsTheIgnoredNames) {
  TempDir top;
  make_tree(top.path(), kTree);
  // Only a ".git" makes a folder childless here; a lone node_modules does not.
  EXPECT_EQ(shown_entries(listed(top.path())),
            "empty/ only_git/ only_nm/+ Yak/+ zoo/ .hidden.txt Apple.txt " + path_for_page("bad\xff.txt") +
                " banana.txt");
  // Five folders and two files come before it, so position 7 is the name with the raw byte. The
  // name, like the path, is in the form made for the page.
  EXPECT_EQ(listed(top.path())[7].name, path_for_page("bad\xff.txt"));
  // Spellings of one folder are resolved before the read, a leading slash counting from the
  // workspace root, so the child's path is "Yak/hair.txt" in each case.
  for (const char* folder : {"Yak", "/Yak/", "zoo/../Yak", "./Yak//"})
    EXPECT_EQ(shown_entries(listed(top.path(), folder)), "Yak/hair.txt") << folder;
  // Blanks belong to a name: "  Yak  " is another folder, and there is none.
  EXPECT_TRUE(listed(top.path(), "  Yak  ").empty());
  EXPECT_EQ(shown_entries(listed(top.path(), "")), shown_entries(listed(top.path())));
  // The flag and the listing may disagree: only_nm is shown with "+" above, yet listing it gives
  // nothing because its one child is an ignored folder.
  EXPECT_EQ(shown_entries(listed(top.path(), "only_nm")), "");
  // A folder that does not exist lists as empty even when its path leads above the root, as
  // "../missing" does. The refusal below is for places outside that exist.
  for (const char* nothing : {"Apple.txt", "missing", "../missing"})
    EXPECT_TRUE(listed(top.path(), nothing).empty());

  // The sibling must exist for the refusal to be tested; until now "../sibling" would have been
  // just another missing folder.
  make_tree(top.path(), {{"../sibling/x", ""}});
  for (const char* outside : {"..", "../sibling", "zoo/../../sibling"}) {
    auto refused = list_local_workspace_entries(top.path(), std::string(outside));
    ASSERT_FALSE(refused) << outside;
    EXPECT_EQ(refused.error(), "Requested directory is outside the workspace root.");
  }
}

// A child's path is its folder's path and its name, from any root, whatever
// bytes the folder's name holds.
TEST(WorkspaceTree, ChildPathsStartWithTheirFoldersPath) {
  TempDir top;
  make_tree(top.path(), {{"odd\xff dir/in.txt", ""}, {"odd\xff dir/Sub/", ""}});
  const std::string odd = path_for_page("odd\xff dir");
  // Dropping the leading slash makes the temporary folder's path relative to the root "/".
  const std::string below_slash = top.path().substr(1);
  // The folder may be named by its raw bytes or by its page form, and both give the same child
  // paths. Sub is empty and so has no "+", while the odd folder itself has one when seen from
  // above.
  const struct {
    std::string root, folder, shown;
  } cases[] = {
      {top.path(), "odd\xff dir", odd + "/Sub/ " + odd + "/in.txt"},
      {top.path(), odd, odd + "/Sub/ " + odd + "/in.txt"},
      {"/", below_slash + "/odd\xff dir",
       below_slash + "/" + odd + "/Sub/ " + below_slash + "/" + odd + "/in.txt"},
      {"/", below_slash, below_slash + "/" + odd + "/+"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown_entries(listed(c.root, c.folder)), c.shown) << c.root << " " << c.folder;
}

// A page is its run of the whole listing, folders' children read as there.
TEST(WorkspaceTree, PagesAreRunsOfTheSortedListing) {
  TempDir top;
  make_tree(top.path(), kTree);
  const auto all = listed(top.path());
  // Stops here on a wrong count, because the runs below are cut from this list by position.
  ASSERT_EQ(all.size(), 9u);
  // Begin and end are the expected run. Offset 7 with limit 5 would reach 12 and is cut at 9;
  // offset 40 gives an empty page, not an error; limit 0 gives nothing, whereas no limit runs to
  // the end.
  const struct {
    std::size_t offset;
    std::optional<std::size_t> limit;
    std::size_t begin, end;
  } cases[] = {
      {0, std::nullopt, 0, 9},
      {0, 4, 0, 4},
      {2, 3, 2, 5},
      {7, 5, 7, 9},
      {5, std::nullopt, 5, 9},
      {9, 2, 9, 9},
      {40, std::nullopt, 9, 9},
      {3, 0, 3, 3},
  };
  for (const auto& c : cases) {
    auto page = list_local_workspace_entries(top.path(), std::nullopt, {c.offset, c.limit});
    ASSERT_TRUE(page) << page.error();
    const std::vector<WorkspaceTreeEntry> run(all.begin() + static_cast<std::ptrdiff_t>(c.begin),
                                              all.begin() + static_cast<std::ptrdiff_t>(c.end));
    // The 0 for an absent limit is just for the failure message; the call above was given the
    // limit as it stands.
    EXPECT_EQ(shown_entries(*page), shown_entries(run)) << c.offset << "+" << c.limit.value_or(0);
  }
}

// The bound is on the bytes as written, escapes and replaced bytes counted; a
// page under it is answered where the whole listing is not.
TEST(WorkspaceTree, AListingPastTheAnswerBoundIsRefusedAndSaysHowToPage) {
  TempDir top;
  make_tree(top.path(),
            {{"say \"hi\"\t.txt", ""}, {"ctl\x01\\x", ""}, {"odd\xff", ""}, {"sub/in", ""}, {"b", ""}});
  const auto all = listed(top.path());
  // The size of the compact JSON is the exact cost of the answer. The bound is inclusive: this
  // many bytes pass and one byte less is refused.
  const std::size_t bytes = records::to_json_compact(all).size();
  EXPECT_TRUE(list_local_workspace_entries(top.path(), std::nullopt, {}, bytes));
  auto refused = list_local_workspace_entries(top.path(), std::nullopt, {}, bytes - 1);
  ASSERT_FALSE(refused);
  // The message names the number of entries and the bound that was in force, so both are part of
  // what is checked.
  EXPECT_EQ(refused.error(), "要列出的 5 个条目超过了一次回答的上限（" + std::to_string(bytes - 1) +
                                 " 字节）；请分页请求（offset、limit）。");
  // Three of the five entries, from position 1, fit under the bound that the whole listing just
  // failed.
  auto page = list_local_workspace_entries(top.path(), std::nullopt, {1, 3}, bytes - 1);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->size(), 3u);
  // At 3 << 20, or 3,145,728 bytes, the bound is far from reached, and the entries must equal
  // those listed without one.
  auto whole = list_local_workspace_entries(top.path(), std::nullopt, {}, std::size_t{3} << 20);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(*whole, all);
}

TEST(WorkspaceTree, IndexWalksEverythingButTheIgnoredFolders) {
  TempDir top;
  make_tree(top.path(), kTree);
  const auto index = indexed(top.path());
  std::string members;
  // The expected text relies on the keys coming in byte order, "Yak" before "empty", unlike the
  // entries, which ignore case. An empty folder has a key too. Here only_nm has no "+", because
  // the index sets the flag from the children it kept.
  for (const auto& [key, list] : index.entries_by_parent)
    members += "[" + key + ": " + shown_entries(list) + "] ";
  EXPECT_EQ(members,
            "[: empty/ only_git/ only_nm/ Yak/+ zoo/ .hidden.txt Apple.txt " + path_for_page("bad\xff.txt") +
                " banana.txt build dist] [Yak: Yak/hair.txt] [empty: ] [only_git: ] [only_nm: ] [zoo: ] ");
  // Every folder of the tree before every file.
  EXPECT_EQ(shown_files(index), "empty/ only_git/ only_nm/ Yak/ zoo/ .hidden.txt Apple.txt " +
                                    path_for_page("bad\xff.txt") + " banana.txt build dist Yak/hair.txt");
  // Absolute paths start from the resolved root, so the temporary path is resolved before
  // comparing.
  const std::string root = fs::canonical(top.path()).string();
  for (const auto& f : index.files) {
    EXPECT_EQ(f.id, f.relative_path);
    // The absolute path ends in the same page form as the relative one, also for the name with the
    // raw byte.
    EXPECT_EQ(f.absolute_path, root + "/" + f.relative_path);
  }
}

TEST(WorkspaceTree, LinksInsideAreEnteredAndOthersOnlyListed) {
  TempDir top;
  // A value starting with "->" makes a link to the rest of the text, taken from the link's own
  // folder. The workspace is "w", so "outside" lies beside it.
  make_tree(top.path(), {{"outside/secret.txt", ""},
                         {"w/real/a.txt", ""},
                         {"w/real/self", "->."},
                         {"w/real/up", "->.."},
                         {"w/in", "->real"},
                         {"w/out", "->../outside"},
                         {"w/file_link", "->real/a.txt"},
                         {"w/dangling", "->missing"},
                         {"w/p/to_q", "->../q"},
                         {"w/q/to_p", "->../p"}});
  const std::string root = top.file("w");
  // A link to a folder is listed as a folder and a link to a file, or to nothing, as a file. The
  // link out of the root shows no "+", although its target has a child.
  EXPECT_EQ(shown_entries(listed(root)), "in/+ out/ p/+ q/+ real/+ dangling file_link");
  // A linked folder lists its children where the link leads.
  EXPECT_EQ(shown_entries(listed(root, "in")), "real/self/+ real/up/+ real/a.txt");
  auto refused = list_local_workspace_entries(root, std::string("out"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Requested directory is outside the workspace root.");

  const auto index = indexed(root);
  const auto& members = index.entries_by_parent;
  EXPECT_EQ(shown_entries(members.at("")), "in/+ out/ p/+ q/+ real/+ dangling file_link");
  // The index keeps the path by which it came, "in/a.txt", where the listing above gives
  // "real/a.txt". The same file therefore appears under both names in the index.
  EXPECT_EQ(shown_entries(members.at("in")), "in/self/ in/up/ in/a.txt");
  EXPECT_EQ(shown_entries(members.at("real")), "real/self/ real/up/ real/a.txt");
  // Not entered: out of the root, onto a folder above, and the loop p -> q -> p.
  for (const char* unentered :
       {"out", "in/self", "in/up", "real/self", "real/up", "p/to_q/to_p", "q/to_p/to_q"})
    EXPECT_EQ(shown_entries(members.at(unentered)), "") << unentered;
  // Through p/to_q the walk is in q, whose to_p leads back to p. As p is already above it on this
  // path, to_p is shown but not entered.
  EXPECT_EQ(shown_entries(members.at("p/to_q")), "p/to_q/to_p/");
  EXPECT_EQ(
      shown_files(index),
      "in/ in/self/ in/up/ out/ p/ p/to_q/ p/to_q/to_p/ q/ q/to_p/ q/to_p/to_q/ real/ real/self/ real/up/ "
      "dangling file_link in/a.txt real/a.txt");
}

// The index as one thread would build it, step by step: each folder's entries
// in the order the folder yields them, a subfolder walked before its own
// candidate is made, one stable sort per folder and one at the end.
void reference_walk(const std::string& root, const std::string& dir, WorkspaceFileIndex& index) {
  // Follows links and has no check for loops or for leaving the root, so it may be run only on
  // trees without links.
  const std::string key = workspace_relative_path(root, dir);
  // Gives a folder its key before anything is found in it, so that an empty one is present as
  // well.
  index.entries_by_parent.try_emplace(key);
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), &::closedir);
  // The order in which the folder yields names matters: the stable sorts keep it among names equal
  // but for case. The comparison counts on an unchanged folder giving the same order on both
  // walks.
  while (const dirent* e = ::readdir(d.get())) {
    const std::string name = e->d_name;
    // Entering "." or ".." would make the recursion run in circles or climb out of the tree.
    if (name == "." || name == "..") continue;
    const std::string full = dir + "/" + name;
    const std::string path = workspace_relative_path(root, full);
    if (fs::is_directory(full)) {
      // Comes before the recursion, so an ignored folder gets no key, no entry and no candidate. A
      // file of the same name takes the other branch and is kept.
      if (is_ignored_directory_name(name)) continue;
      // Must run before the entry is made: the has-children flag is read from the list this call
      // fills and would otherwise be false for every folder.
      reference_walk(root, full, index);
      index.entries_by_parent[key].push_back(
          {name, path, kDirectoryKind, !index.entries_by_parent[path].empty()});
      // The candidate holds its path as id and as relative path. The absolute path is the one
      // walked, unconverted, which is enough here because the tree's names are plain ASCII.
      index.files.push_back({path, name, path, full, kDirectoryKind});
    } else {
      index.entries_by_parent[key].push_back({name, path, kFileKind, false});
      index.files.push_back({path, name, path, full, kFileKind});
    }
  }
  // Sorts this folder's entries only; the file candidates are left in walk order for the caller to
  // sort once at the end.
  sort_tree_entries(index.entries_by_parent[key]);
}

TEST(WorkspaceTree, TheParallelIndexIsTheOneThreadIndex) {
  // Names equal but for case, inside a folder and across folders, so any
  // order other than the one-thread walk's shows among equal keys.
  TempDir top;
  // Each number gives four names equal but for case, such as d5/f3, d5/F3, D5/f3 and D5/F3.
  quarrow_test::Tree tree;
  for (int d = 0; d < 110; ++d)
    for (const char* folder : {"d", "D"})
      for (int f = 0; f < 50; ++f)
        for (const char* file : {"f", "F"})
          tree.push_back({std::string(folder) + std::to_string(d) + "/" + file + std::to_string(f), ""});
  make_tree(top.path(), tree);
  // The walk must start from the resolved root, or its absolute paths could differ from those of
  // the index.
  const std::string root = fs::canonical(top.path()).string();
  WorkspaceFileIndex expected;
  reference_walk(root, root, expected);
  sort_file_candidates(expected.files);
  const auto index = indexed(top.path());
  // 110 numbers, 2 folders, 50 numbers and 2 files multiply to 22,000 files, and the 220 folders
  // make 22,220.
  ASSERT_EQ(index.files.size(), 22220u);
  EXPECT_TRUE(index.files == expected.files);
  EXPECT_TRUE(index.entries_by_parent == expected.entries_by_parent);
}

// An index within its answer bound is whole, in one answer of its paths'
// bytes and a few more an entry; one past it comes in pages, each within the
// bound, that together are the whole index.
TEST(WorkspaceTree, AnIndexPastItsBoundComesInPages) {
  TempDir top;
  quarrow_test::Tree tree = {{"top.txt", ""}, {"a/b/deep.txt", ""}};
  // Counting from 1000 keeps the number at four digits, so these paths are all 15 bytes long.
  for (int i = 0; i < 2000; ++i) tree.push_back({"a/many-" + std::to_string(1000 + i) + ".txt", ""});
  make_tree(top.path(), tree);

  auto whole = write_local_file_index(top.path());
  ASSERT_TRUE(whole) << whole.error();
  const auto index = indexed(top.path());
  EXPECT_FALSE(index.truncated);
  // The 2,000 numbered files, top.txt and deep.txt, and the folders a and a/b.
  ASSERT_EQ(index.files.size(), 2004u);
  std::size_t path_bytes = 0;
  for (const auto& f : index.files) path_bytes += f.relative_path.size();
  const std::string root = fs::canonical(top.path()).string();
  // Allows 48 bytes an entry beyond its path, and 64 for the frame around the root and the lists.
  EXPECT_LE(whole->json.size(), path_bytes + 48 * index.files.size() + root.size() + 64);
  EXPECT_EQ(whole->json.find("nextOffset"), std::string::npos);

  for (const std::size_t bound : {std::size_t{20000}, std::size_t{3000}}) {
    WorkspaceFileIndexResponse joined;
    std::size_t offset = 0;
    std::size_t pages = 0;
    while (true) {
      auto page = write_local_file_index(top.path(), offset, bound);
      ASSERT_TRUE(page) << page.error();
      EXPECT_LE(page->json.size(), bound) << bound << " at " << offset;
      auto read = records::read_json_text<WorkspaceFileIndexResponse>(page->json);
      ASSERT_TRUE(read) << read.error();
      // The two calls take their numbers in opposite order: bound then offset here, offset then
      // bound for the written page. Both must agree on whether something is left.
      EXPECT_EQ(build_local_file_index(top.path(), bound, offset)->truncated, read->next_offset.has_value());
      joined.root = read->root;
      // Paths and kinds are appended page by page in the same order, so they still match when the
      // joined answer is expanded.
      joined.paths.insert(joined.paths.end(), read->paths.begin(), read->paths.end());
      joined.kinds += read->kinds;
      ++pages;
      if (!read->next_offset) break;
      // An offset that did not advance would repeat the same page for ever, so the test stops
      // here.
      ASSERT_GT(*read->next_offset, offset);
      offset = *read->next_offset;
    }
    // The numbered paths alone take 30,000 bytes, which is more than one page of 20,000 holds and
    // as much as ten pages of 3,000.
    EXPECT_GE(pages, bound < 10000 ? 10u : 2u) << bound;
    const auto expanded = expand_file_index(joined);
    EXPECT_EQ(expanded.entries_by_parent, index.entries_by_parent) << bound;
    EXPECT_EQ(expanded.files, index.files) << bound;
  }
}

// The answer written straight from the walk is, byte for byte, what the
// record kit writes of the record: names and a root with bytes to escape,
// not UTF-8 or long, links entered and not, and bounds that cut the tree
// between and inside the pieces written on several threads, some of them
// longer than the room they started with.
TEST(WorkspaceTree, TheWrittenIndexIsTheRecordsText) {
  TempDir top;
  const std::string root = top.file("root \"q\" back\\slash \xff");
  // One literal is split before "bung" because the b would otherwise be read as a further digit of
  // the hex escape. The link to "/" leads out of the root and must not be walked.
  quarrow_test::Tree tree = {
      {"ctl\x01name", ""},
      {"tab\tand\nline", ""},
      {"quote\"name", ""},
      {"back\\name", ""},
      {"bad\xff.txt", ""},
      {"own\xEF\xBF\xBD.txt", ""},
      {"\xCE\xA3\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82.md", ""},
      {"\xC3\x89COLE/\xC3\x9C"
       "bung.txt",
       ""},
      {std::string(200, 'L') + ".txt", ""},
      {"Mixed/CASE.TXT", ""},
      {"inside", "->Mixed"},
      {"outside", "->/"},
      {"empty/", ""},
  };
  // Multiples of 97 get a prefix that needs escaping and multiples of 89 a trailing 0x7f byte: 97
  // has the first, 89 the second, 0 and 8633 both.
  for (int i = 0; i < 12000; ++i)
    tree.push_back(
        {"bulk/" + std::string(i % 97 ? "f" : "q\"\\") + std::to_string(i) + (i % 89 ? "" : "\x7f"), ""});
  // Long paths: a piece's text outgrows the room it starts with.
  const std::string deep = "long/" + std::string(200, 'd') + "/" + std::string(200, 'e') + "/";
  // The folders take 407 bytes, and 150 letters and up to four digits bring a path to between 558
  // and 561.
  for (int i = 0; i < 3000; ++i) tree.push_back({deep + std::string(150, 'n') + std::to_string(i), ""});
  make_tree(root, tree);
  // The tree has over 15,000 entries, so the last offset still starts a page inside it.
  for (const std::size_t offset : {0, 5, 14000}) {
    for (const std::size_t bound :
         {kAnswerBytes, std::size_t{900000}, std::size_t{20000}, std::size_t{600}}) {
      // The record is made without the loop's bound, so for the smaller bounds it serves as the
      // longer list that the written page must begin.
      auto record = target_file_index_page(process::LocalTarget{root}, offset);
      auto written = write_local_file_index(root, offset, bound);
      ASSERT_TRUE(record) << record.error();
      ASSERT_TRUE(written) << written.error();
      auto read = records::read_json_text<WorkspaceFileIndexResponse>(written->json);
      ASSERT_TRUE(read) << read.error();
      if (bound == kAnswerBytes) EXPECT_EQ(written->json, records::to_json_compact(*record)) << offset;
      // A page of the whole answer, the same entries up to its end.
      EXPECT_EQ(records::to_json_compact(*read), written->json) << bound;
      EXPECT_EQ(read->root, record->root);
      // Has to stop the test, because the comparison below reads as many paths from the record as
      // the page has and would run past a shorter one.
      ASSERT_LE(read->paths.size(), record->paths.size()) << bound;
      EXPECT_TRUE(std::equal(read->paths.begin(), read->paths.end(), record->paths.begin())) << bound;
      EXPECT_EQ(read->kinds, record->kinds.substr(0, read->kinds.size())) << bound;
    }
  }
  // The second path names a file made above, so a file given as root is covered next to a missing
  // one.
  for (const std::string& missing :
       {top.file("missing"), top.file("root \"q\" back\\slash \xff/ctl\x01name")}) {
    auto written = write_local_file_index(missing);
    ASSERT_TRUE(written) << written.error();
    auto read = records::read_json_text<WorkspaceFileIndexResponse>(written->json);
    ASSERT_TRUE(read) << read.error();
    EXPECT_TRUE(read->paths.empty());
    // The one key is that of the root itself, as in an index built from an empty folder.
    EXPECT_EQ(expand_file_index(*read).entries_by_parent.size(), 1u);
  }
}

TEST(WorkspaceTree, AnUnreadableFolderIsPassedOverUnlessItIsTheOneAsked) {
  TempDir top;
  // The modes are set after the tree is made, since nothing could be put into a folder of mode 0.
  // The last line of the test gives the owner access again so that the tree can be removed.
  make_tree(top.path(), {{"locked/inner.txt", ""}, {"open.txt", ""}});
  ::chmod(top.path().c_str(), 0755);
  ::chmod(top.file("locked").c_str(), 0);
  // Permission bits do not hold back the superuser, so the reads have to be made as an ordinary
  // user.
  quarrow_test::expect_as_nobody(
      [&] {
        auto index = build_local_file_index(top.path());
        if (!index) return "index: " + index.error();
        // The locked folder keeps its entry and an empty list in the index, which is the blank
        // between the two bars of the expected text.
        const std::string members = shown_entries(index->entries_by_parent.at("")) + " | " +
                                    shown_entries(index->entries_by_parent.at("locked"));
        // Asked for directly, the same folder gives the system's error instead of an empty list,
        // so the caller can tell unreadable from empty.
        auto refused = list_local_workspace_entries(top.path(), std::string("locked"));
        return members + " | " + (refused ? std::string("listed") : refused.error());
      },
      "locked/ open.txt |  | Unable to read workspace directory: Permission denied (os error 13)");
  ::chmod(top.file("locked").c_str(), 0700);
}

}  // namespace
}  // namespace quarrow::workspace
