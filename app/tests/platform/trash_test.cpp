// The freedesktop trash: names too long for an info file beside them, the
// way back, and moves killed at any moment, which leave no entry half made.

#include "platform/trash.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>

#include "platform/beneath_root.hpp"
#include "platform/call_progress.hpp"
#include "platform/utf8_text.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow {
namespace {

namespace fs = std::filesystem;
using quarrow_test::read_file;
using quarrow_test::TempDir;
using quarrow_test::write_file;

class Trash : public ::testing::Test {
 protected:
  std::string trash(const std::string& rest) const { return data_.file("Trash/" + rest); }
  std::set<std::string> names(const std::string& folder) const {
    std::set<std::string> out;
    if (fs::is_directory(trash(folder)))
      for (const auto& e : fs::directory_iterator(trash(folder))) out.insert(e.path().filename().string());
    return out;
  }
  // Every info file has its item and every item its info file.
  void expect_whole_entries() const {
    std::set<std::string> from_info;
    for (const auto& info : names("info")) {
      ASSERT_TRUE(info.ends_with(".trashinfo")) << info;
      from_info.insert(info.substr(0, info.size() - 10));
    }
    EXPECT_EQ(from_info, names("files"));
  }

  TempDir data_{"quarrow-trash-data"};
  TempDir items_{"quarrow-trash-items"};
  quarrow_test::ScopedEnv xdg_{"XDG_DATA_HOME", data_.path()};
};

TEST_F(Trash, NamesTooLongForAnInfoFileAreShortenedAndComeBackWhole) {
  // 255 bytes each: two that share a long start, and one of three-byte characters.
  std::string wide;
  while (wide.size() + 3 <= 251) wide += "\u4e2d";
  const std::string names_[] = {std::string(240, 'a') + "-first.txt", std::string(240, 'a') + "-other.txt",
                                wide + ".md"};
  std::map<std::string, TrashEntry> went;
  for (const auto& name : names_) {
    ASSERT_LE(name.size(), 255u);
    const std::string path = items_.file(name);
    write_file(path, "text of " + name);
    auto entry = move_to_trash(path);
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_LE(entry->name.size() + 10, 255u) << "its info file's name fits";
    EXPECT_TRUE(is_valid_utf8(entry->name)) << "cut at a character";
    EXPECT_EQ(read_file(entry->path), "text of " + name);
    auto recorded = trashed_from(entry->name);
    ASSERT_TRUE(recorded) << recorded.error();
    EXPECT_EQ(*recorded, path) << "the info holds the whole path";
    went.emplace(name, *entry);
  }
  EXPECT_EQ(names("files").size(), 3u) << "three entries, none taking another's name";
  expect_whole_entries();

  auto folder = open_folder(items_.path());
  ASSERT_TRUE(folder);
  for (const auto& [name, entry] : went) {
    auto wrong =
        restore_from_trash(entry.name, items_.file("elsewhere.txt"), folder->get(), "elsewhere.txt", false);
    ASSERT_FALSE(wrong) << "an entry goes back only where it came from";
    ASSERT_TRUE(restore_from_trash(entry.name, items_.file(name), folder->get(), name, false));
    EXPECT_EQ(read_file(items_.file(name)), "text of " + name);
  }
  EXPECT_TRUE(names("files").empty());
  EXPECT_TRUE(names("info").empty());
}

TEST_F(Trash, ARestoreNeverReplacesWhatIsThereUnlessAsked) {
  const std::string path = items_.file("notes.txt");
  write_file(path, "first");
  auto entry = move_to_trash(path);
  ASSERT_TRUE(entry);
  write_file(path, "made since");
  auto folder = open_folder(items_.path());
  ASSERT_TRUE(folder);
  auto refused = restore_from_trash(entry->name, path, folder->get(), "notes.txt", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(read_file(path), "made since");
  expect_whole_entries();
  ASSERT_TRUE(restore_from_trash(entry->name, path, folder->get(), "notes.txt", true));
  EXPECT_EQ(read_file(path), "first");
}

// A child trashes files one after another and is killed at a random moment,
// 500 times. Once the next start has finished what each kill left, every
// entry is whole, holds the item its info names, and no file is lost.
TEST_F(Trash, KillsDuringMovesLeaveNoEntryHalfMade) {
  std::mt19937 random(108);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  int made = 0;
  int halves = 0;
  for (int round = 0; round < 500; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int k = 0;; ++k) {
        const std::string name = "r" + std::to_string(round) + "-" + std::to_string(k) + ".txt";
        const std::string path = items_.file(name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || ::write(fd, name.data(), name.size()) != static_cast<ssize_t>(name.size())) ::_exit(2);
        ::close(fd);
        if (!move_to_trash(path)) ::_exit(3);
      }
    }
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child failed by itself: " << WEXITSTATUS(status);
    if (!names(".quarrow-pending").empty()) ++halves;
    ++made;
  }
  // How many kills left an info file waiting for its item: the moment the order guards.
  SCOPED_TRACE(std::to_string(halves) + " kills left an info file waiting");
  finish_interrupted_trashes();
  expect_whole_entries();
  // Each entry holds the file its info names; every file is in the trash or where it was.
  std::size_t trashed = 0;
  for (const auto& entry : names("files")) {
    auto recorded = trashed_from(entry);
    ASSERT_TRUE(recorded) << entry;
    EXPECT_EQ(read_file(trash("files/" + entry)), fs::path(*recorded).filename().string());
    EXPECT_FALSE(fs::exists(*recorded)) << *recorded;
    ++trashed;
  }
  // A file the child was killed writing is empty; none is another's.
  for (const auto& e : fs::directory_iterator(items_.path())) {
    const std::string text = read_file(e.path().string());
    EXPECT_TRUE(text.empty() || text == e.path().filename().string()) << e.path();
  }
  EXPECT_GT(trashed, 0u);
  EXPECT_EQ(made, 500);
  EXPECT_TRUE(names(".quarrow-pending").empty());
  EXPECT_TRUE(names(".quarrow-staging").empty());
}

// A copy into the trash (as across file systems) keeps the tree whole, a link
// as a link, and the original where it was; each entry it copies is progress
// of the call it runs in, so a folder's answer limit never cuts it short.
// A start where nothing was ever trashed finds nothing to finish and makes no
// trash of the user's: its folders appear only when something goes there.
TEST_F(Trash, AStartWithNoTrashMakesNone) {
  finish_interrupted_trashes();
  EXPECT_FALSE(fs::exists(data_.file("Trash")));
}

TEST_F(Trash, ACopyKeepsTheTreeAndIsProgressOfItsCall) {
  const std::string folder = items_.file("project");
  fs::create_directories(folder + "/sub/deeper");
  write_file(folder + "/a.txt", "a\n");
  write_file(folder + "/sub/deeper/b.txt", "b\n");
  fs::create_symlink("../a.txt", folder + "/sub/link");
  auto progress = std::make_shared<CallProgress>();
  const auto before = progress->last();
  Expected<TrashEntry> entry = Error{"not run"};
  {
    CallProgressScope noted(progress);
    entry = copy_to_trash(folder);
  }
  ASSERT_TRUE(entry.ok()) << entry.error();
  EXPECT_GT(progress->last(), before) << "the copy noted no progress";
  const std::string copied = trash("files/" + entry->name);
  EXPECT_EQ(read_file(copied + "/a.txt"), "a\n");
  EXPECT_EQ(read_file(copied + "/sub/deeper/b.txt"), "b\n");
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(copied + "/sub/link")));
  EXPECT_EQ(fs::read_symlink(copied + "/sub/link"), "../a.txt");
  EXPECT_EQ(read_file(folder + "/sub/deeper/b.txt"), "b\n") << "a copy took the original";
  expect_whole_entries();
}

}  // namespace
}  // namespace quarrow
