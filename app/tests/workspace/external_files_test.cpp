// Files by absolute path: listing order and kinds, whole reads, and writes
// that make their folders and keep every byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/temp_dir.hpp"
#include "support/walk_fixture.hpp"
#include "workspace/external_files.hpp"

namespace quarrow::workspace {
namespace {

using quarrow_test::read_file;
using quarrow_test::TempDir;

// Drive letters and a leading backslash do not make a path absolute here, and a blank before the
// slash is not trimmed away. List, read and write refuse such paths with the same text.
TEST(ExternalFiles, OnlyAbsolutePathsAreTaken) {
  for (const std::string path : {"notes.txt", "C:notes.txt", "\\notes.txt", "C:/Users", "", " /tmp"}) {
    EXPECT_EQ(list_external_absolute_directory_children(path).error(), "Path must be absolute.") << path;
    EXPECT_EQ(read_external_absolute_file(path).error(), "Path must be absolute.") << path;
    EXPECT_EQ(write_external_absolute_file(path, "x", std::nullopt).error(), "Path must be absolute.")
        << path;
  }
}

// A link to a folder is listed among the folders, while a link that leads nowhere is listed as a
// file. Within each group case is ignored, so A.txt comes before b.txt, and the accented name
// follows the ASCII ones.
TEST(ExternalFiles, ListsFoldersFirstThenNamesWithoutCase) {
  TempDir dir;
  quarrow_test::make_tree(dir.path(), {{"b.txt", ""},
                                       {"A.txt", ""},
                                       {"src/", ""},
                                       {".git/", ""},
                                       {"Émile.md", ""},
                                       {"to-src", "->src"},
                                       {"broken", "->nowhere"}});
  // Listed once with and once without a trailing slash: the children's paths must come out the
  // same, with a single slash before the name.
  auto listed = list_external_absolute_directory_children(dir.path() + "/");
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> order;
  for (const auto& e : *listed) order.push_back(e.name + ":" + e.kind);
  EXPECT_EQ(order, (std::vector<std::string>{".git:dir", "src:dir", "to-src:dir", "A.txt:file", "b.txt:file",
                                             "broken:file", "Émile.md:file"}));
  EXPECT_EQ(listed->front().path, dir.path() + "/.git");

  auto joined = list_external_absolute_directory_children(dir.path());
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->front().path, dir.path() + "/.git");
  // A file or a missing path lists as empty and is no error, so a caller can't tell these from an
  // empty folder by the result alone.
  for (const std::string& nothing : {dir.file("b.txt"), dir.file("missing")})
    EXPECT_TRUE(list_external_absolute_directory_children(nothing)->empty()) << nothing;
}

TEST(ExternalFiles, ReadsWholeTextsAndWritesBytesAsGiven) {
  TempDir dir;
  // Reading a missing file succeeds and says so through exists; its version is null, since there
  // is nothing to save over.
  auto missing = read_external_absolute_file(dir.file("missing.toml"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(records::to_json_compact(*missing),
            R"({"exists":false,"content":"","truncated":false,"version":null})");

  // Ten million bytes must come back whole, with the truncated flag unset.
  const std::string large(10 * 1000 * 1000, 'z');
  quarrow_test::write_file(dir.file("large.txt"), large);
  auto whole = read_external_absolute_file(dir.file("large.txt"));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->content.size(), large.size());
  EXPECT_FALSE(whole->truncated);

  // The lone byte E9 is no complete UTF-8 sequence. The read fails instead of putting in a
  // replacement character, which a later save would write into the file.
  quarrow_test::write_file(dir.file("latin1.txt"), "caf\xE9");
  EXPECT_EQ(read_external_absolute_file(dir.file("latin1.txt")).error(),
            "stream did not contain valid UTF-8");
  EXPECT_FALSE(read_external_absolute_file(dir.path()));

  // Neither new nor new/deep exists yet, so the write has to make both. The carriage returns must
  // survive unchanged.
  ASSERT_TRUE(
      write_external_absolute_file(dir.file("new/deep/config.toml"), "a = 1\r\nb = 2\r\n", std::nullopt));
  EXPECT_EQ(read_file(dir.file("new/deep/config.toml")), "a = 1\r\nb = 2\r\n");
}

// A settings file edited on the page and changed meanwhile by its CLI keeps
// the CLI's change: the save names the version it read.
TEST(ExternalFiles, SavesOnlyOverTheVersionTheyRead) {
  TempDir dir;
  const std::string path = dir.file("settings.json");
  quarrow_test::write_file(path, "{}\n");
  auto read = read_external_absolute_file(path);
  ASSERT_TRUE(read && read->version);
  // Changes the file behind the reader's back, so the version held in read is now out of date.
  quarrow_test::write_file(path, "{\"hooks\":{}}\n");
  // Both the outdated version and no version at all are refused. Giving none is therefore no way
  // to force a save over an existing file.
  for (const auto& base : {read->version, std::optional<std::string>()}) {
    auto refused = write_external_absolute_file(path, "{\"mine\":1}\n", base);
    ASSERT_FALSE(refused);
  }
  EXPECT_EQ(read_file(path), "{\"hooks\":{}}\n");
  // Reading again yields the current version, and with it the same save goes through.
  auto again = read_external_absolute_file(path);
  ASSERT_TRUE(again);
  auto saved = write_external_absolute_file(path, "{\"mine\":1}\n", again->version);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_file(path), "{\"mine\":1}\n");
}

// A listed name outside UTF-8 names its own file when the page reads it back.
TEST(ExternalFiles, ListedNamesAreReadAsThemselves) {
  TempDir dir;
  // The bytes FF and FE never occur in UTF-8. If both names were turned into the same replacement
  // character, the two listed paths would be equal and could not lead back to two files.
  quarrow_test::write_file(dir.file("a\xff.md"), "ff");
  quarrow_test::write_file(dir.file("a\xfe.md"), "fe");
  auto listed = list_external_absolute_directory_children(dir.path());
  ASSERT_TRUE(listed && listed->size() == 2u);
  std::set<std::string> read;
  // The contents tell the files apart: ending up with both ff and fe shows that each listed path
  // opened its own file.
  for (const auto& e : *listed) {
    auto text = read_external_absolute_file(e.path);
    ASSERT_TRUE(text && text->exists) << e.path;
    read.insert(text->content);
  }
  EXPECT_EQ(read, (std::set<std::string>{"ff", "fe"}));
}

}  // namespace
}  // namespace quarrow::workspace
