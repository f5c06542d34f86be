/*
 * Checks whole-file replacement on a real folder: each test writes under its own TempDir, then
 * reads back the content, the folder listing, the mode or stderr. Listing the folder matters as
 * much as reading the file, since a leftover temporary shows only there. Reading and writing are
 * linked by a mark kept per path: a failed read, or mark_unreadable, sets it, and the next write
 * to that path moves the old file aside first.
 */
#include "platform/atomic_file.hpp"

#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow {
namespace {

using quarrow_test::folder_names;
using quarrow_test::read_file;
using quarrow_test::TempDir;

TEST(AtomicFile, WritesWholeFileAndLeavesNoTemporary) {
  TempDir tmp;
  const auto path = tmp.file("state.json");
  ASSERT_TRUE(write_file_atomically(path, "first, and longer").ok());
  ASSERT_TRUE(write_file_atomically(path, "second").ok());
  EXPECT_EQ(read_file(path), "second");
  EXPECT_EQ(folder_names(tmp.path()), std::vector<std::string>{"state.json"});
}

// Parent folders are not created on the way; the error carries the system's text and number.
TEST(AtomicFile, MissingFolderFailsWithTheSystemText) {
  TempDir tmp;
  auto st = write_file_atomically(tmp.file("no/such/state.json"), "x");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "No such file or directory (os error 2)");
}

TEST(AtomicFile, FileMarkedUnreadableIsMovedAsideOnceBeforeTheOverwrite) {
  TempDir tmp;
  const auto path = tmp.file("session.json");
  quarrow_test::write_file(path, "{broken");
  mark_unreadable(path);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(write_file_atomically(path, "{}").ok());
  // The first write used up the mark, so this one replaces "{}" without a second move.
  ASSERT_TRUE(write_file_atomically(path, "{\"again\":1}").ok());
  const std::string err = testing::internal::GetCapturedStderr();

  const auto names = folder_names(tmp.path());
  ASSERT_EQ(names.size(), 2u);
  // Relies on sorted names: "session.json" is a prefix of the moved file's name and so comes
  // first.
  const std::string& aside = names[1];
  ASSERT_EQ(aside.rfind("session.json.unreadable-", 0), 0u) << aside;
  const std::string stamp = aside.substr(std::string("session.json.unreadable-").size());
  // Fifteen characters with a dash at index 8 leave eight before it and six after.
  ASSERT_EQ(stamp.size(), 15u);
  EXPECT_EQ(stamp[8], '-');
  EXPECT_EQ(read_file(tmp.file(aside)), "{broken");
  EXPECT_EQ(read_file(path), "{\"again\":1}");
  // One line, for the one move.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(tmp.file(aside)), std::string::npos) << err;
}

TEST(AtomicFile, ReadingMarksBadFilesButNotMissingOnes) {
  TempDir tmp;
  // The byte 0xff never occurs in valid UTF-8, so this read fails on content, not on access.
  quarrow_test::write_file(tmp.file("bad.json"), std::string("{\"a\":\"\xff\"}"));
  auto bad = read_utf8_file(tmp.file("bad.json"));
  ASSERT_FALSE(bad.ok());
  auto good_text = read_utf8_file(tmp.file("missing.json"));
  ASSERT_FALSE(good_text.ok());
  EXPECT_EQ(good_text.error(), "No such file or directory (os error 2)");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(write_file_atomically(tmp.file("bad.json"), "{}").ok());
  testing::internal::GetCapturedStderr();
  // The new bad.json and the one moved aside; the missing file's failed read added nothing.
  EXPECT_EQ(folder_names(tmp.path()).size(), 2u);
  quarrow_test::write_file(tmp.file("fine.json"), "ok \xc3\xa9");
  auto fine = read_utf8_file(tmp.file("fine.json"));
  ASSERT_TRUE(fine.ok());
  EXPECT_EQ(*fine, "ok \xc3\xa9");
}

TEST(AtomicFile, ConcurrentWritersNeverInterleave) {
  TempDir tmp;
  const auto path = tmp.file("context.json");
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      // Length and letter both encode t, so thread 3 writes 20003 times 'd' and a mix of two
      // writers can't pass the checks below.
      const std::string text(20000 + t, static_cast<char>('a' + t));
      for (int i = 0; i < 20; ++i) ASSERT_TRUE(write_file_atomically(path, text).ok());
    });
  }
  for (auto& th : threads) th.join();
  const std::string final_text = read_file(path);
  ASSERT_FALSE(final_text.empty());
  // The first letter gives back the writer: 'd' - 'a' is 3, so 20003 bytes are expected.
  EXPECT_EQ(final_text.size(), 20000u + static_cast<std::size_t>(final_text[0] - 'a'));
  EXPECT_EQ(final_text.find_first_not_of(final_text[0]), std::string::npos);
  EXPECT_EQ(folder_names(tmp.path()), std::vector<std::string>{"context.json"});
}

TEST(AtomicFile, NewAndReplacedFilesAreTheOwnersAlone) {
  TempDir tmp;
  const auto fresh = tmp.file("context.json");
  const auto path = tmp.file("settings.json");
  quarrow_test::write_file(path, "old");
  ::chmod(path.c_str(), 0644);  // as an older run left it
  for (const auto& p : {fresh, path}) {
    ASSERT_TRUE(write_file_atomically(p, "new").ok());
    struct stat st {};
    // The mask drops the file type bits. The replaced file must not inherit its earlier 0644.
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
  }
}

}  // namespace
}  // namespace quarrow
