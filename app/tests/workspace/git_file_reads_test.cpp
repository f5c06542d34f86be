/*
 * Checks how files in a work tree are read for showing changes: as a patch that adds a whole
 * untracked file, as raw bytes, and as decoded text. The trees hold odd line ends, bytes outside
 * UTF-8, and links that stay within or leave the root. A file that can't be read still yields a
 * patch with a notice in it, while the raw read returns no value.
 */
#include "workspace/git_file_reads.hpp"

#include <gtest/gtest.h>

#include "support/walk_fixture.hpp"

namespace quarrow::workspace {
namespace {

using quarrow_test::make_tree;
using quarrow_test::TempDir;

// Has no line feed at the end, so each expected body below starts with its own and an empty file's
// patch is the header alone.
const std::string kHeader = "diff --git a/{p} b/{p}\nnew file mode 100644\n--- /dev/null\n+++ b/{p}";

// Searches from the start again after each replacement, so the path itself must not contain the
// placeholder or the loop would not end.
std::string with_path(std::string text, const std::string& path) {
  for (std::size_t at; (at = text.find("{p}")) != std::string::npos;) text.replace(at, 3, path);
  return text;
}

TEST(GitFileReads, UntrackedFilePatches) {
  TempDir top;
  make_tree(top.path(), {{"outside.txt", "secret\n"},
                         {"w/two.txt", "one\ntwo\n\n"},
                         {"w/crlf.txt", "one\r\ntwo\r\n"},
                         {"w/cr.txt", "a\rb\r\r\nc"},
                         {"w/empty.txt", ""},
                         {"w/feeds.txt", "\n\n\n"},
                         {"w/bad.txt", "caf\xe9\n"},
                         {"w/sub/deep.txt", "x"},
                         {"w/leak", "->../outside.txt"},
                         {"w/inner", "->sub/deep.txt"}});
  // One mebibyte of text with a single NUL far from the start: that one byte is enough for the
  // file to be reported as binary.
  std::string big(1 << 20, 'a');
  big[123456] = '\0';
  quarrow_test::write_file(top.file("w/binary.bin"), big);
  const std::string root = top.file("w");
  const std::string unreadable = "\n+Unable to read file contents.";
  struct Case {
    std::string path;
    std::string patch;  // after the header, with {p} for the patch path
  };
  // Blank lines at the end are not counted: two.txt ends in an empty line, yet its hunk has 2
  // lines, and feeds.txt keeps a hunk header with 0. In cr.txt both carriage returns before the
  // line feed go, while the one inside the line stays.
  const Case cases[] = {
      {"two.txt", "\n@@ -0,0 +1,2 @@\n+one\n+two"},
      {"crlf.txt", "\n@@ -0,0 +1,2 @@\n+one\n+two"},  // the same as plain line feeds
      {"cr.txt", "\n@@ -0,0 +1,2 @@\n+a\rb\n+c"},
      {"empty.txt", ""},
      {"feeds.txt", "\n@@ -0,0 +1,0 @@"},
      {"bad.txt", "\n@@ -0,0 +1,1 @@\n+caf\uFFFD"},
      {"sub/deep.txt", "\n@@ -0,0 +1,1 @@\n+x"},
      {"sub\\deep.txt", unreadable},  // a "\\" is part of the name, not a separator
      {"inner", "\n@@ -0,0 +1,1 @@\n+x"},
      {"missing.txt", unreadable},
      {"leak", unreadable},  // a link out of the work tree is never read
      {"../outside.txt", unreadable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_untracked_file_patch(root, c.path), with_path(kHeader + c.patch, c.path)) << c.path;
  }
  EXPECT_EQ(build_untracked_file_patch(root, "binary.bin"),
            "diff --git a/binary.bin b/binary.bin\nnew file mode 100644\nBinary files /dev/null and "
            "b/binary.bin differ");
}

TEST(GitFileReads, RawReadsStayInsideTheRoot) {
  TempDir top;
  make_tree(top.path(),
            {{"outside.txt", "secret"}, {"w/a.txt", "a\r\n\xff"}, {"w/leak", "->../outside.txt"}});
  const std::string root = top.file("w");
  // Raw means unchanged: the carriage return and the invalid byte FF come back as stored.
  EXPECT_EQ(read_text_file_under_root(root, "a.txt"), "a\r\n\xff");
  // The empty path and "." name the root folder itself, which is no file to read.
  for (const char* refused : {"missing.txt", "leak", "../outside.txt", "", "."})
    EXPECT_EQ(read_text_file_under_root(root, refused), std::nullopt) << refused;
  // Only a carriage return directly before a line feed is dropped. So b keeps its lone one, and of
  // the two after c just the second goes.
  EXPECT_EQ(decode_text_lf("a\r\nb\rc\r\r\n\xff"), "a\nb\rc\r\n\uFFFD");
}

}  // namespace
}  // namespace quarrow::workspace
