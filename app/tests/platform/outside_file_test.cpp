/*
 * Checks two ways of reading a file by path: read_outside_file gives the whole content or an error
 * text, while read_outside_prefix gives the first bytes and tells whether more were left.
 */
#include "platform/outside_file.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quarrow {
namespace {

using quarrow_test::TempDir;

// What each kind of name gives; a FIFO without a writer answers at once.
TEST(OutsideFile, ReadsOnlyRegularFilesWithinTheBound) {
  TempDir tmp;
  quarrow_test::write_file(tmp.file("small"), "12345");
  // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(tmp.file("fifo").c_str(), 0600), 0);
  // The device reports size 0 yet never ends, so a size check alone would let it through.
  std::filesystem::create_symlink("/dev/zero", tmp.file("zero"));
  std::filesystem::create_symlink("small", tmp.file("link"));
  std::filesystem::create_directory(tmp.file("folder"));

  struct Case {
    std::string name;
    FinalLink link;
    std::string want;  // the bytes, or "error: " and the error
  };
  for (const auto& c : std::vector<Case>{
           {"small", FinalLink::follow, "12345"},
           {"link", FinalLink::follow, "12345"},
           {"link", FinalLink::refuse, "error: Too many levels of symbolic links (os error 40)"},
           {"fifo", FinalLink::follow, "error: Not a regular file."},
           {"zero", FinalLink::follow, "error: Not a regular file."},
           {"folder", FinalLink::follow, "error: Is a directory (os error 21)"},
           {"missing", FinalLink::follow, "error: No such file or directory (os error 2)"},
       }) {
    // The limit equals the 5 bytes of "small", so the bound is inclusive; a limit of 4 is refused
    // below.
    auto got = read_outside_file(tmp.file(c.name), 5, c.link);
    EXPECT_EQ(got ? *got : "error: " + got.error(), c.want) << c.name;
  }
  EXPECT_EQ(read_outside_file(tmp.file("small"), 4).error(), "File is larger than 4 bytes.");

  auto whole = read_outside_prefix(tmp.file("small"), 5);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->bytes, "12345");
  EXPECT_FALSE(whole->cut);
  // Three of five bytes come back with cut set, whereas a limit of exactly five leaves it unset.
  auto cut = read_outside_prefix(tmp.file("small"), 3);
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(cut->bytes, "123");
  EXPECT_TRUE(cut->cut);
}

}  // namespace
}  // namespace quarrow
