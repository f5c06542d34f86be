// The program killed (SIGKILL) while the git of a stage or a discard holds the
// repository's index lock, a hundred times, and started again at once: each
// git run finishes on its own, and no lock is ever left behind to refuse the
// user's next git command.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "shell/headless_quarrow.hpp"
#include "shell/program_page.hpp"
#include "support/programs.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kKills = 100;
// Large enough that git hashes and writes it for a while with the lock held.
constexpr std::size_t kFileBytes = std::size_t{16} << 20;

class GitWritesAtKill : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"home", "xdg", "data"}) fs::create_directories(root / dir);
    fs::create_directories(repo);
    write_big_file(1);
    for (std::vector<std::string> args :
         {std::vector<std::string>{"init", "-q"},
          {"config", "user.email", "t@example.com"},
          {"config", "user.name", "T"},
          // Each object written at the slowest level: a stage holds the lock longer.
          {"config", "core.looseCompression", "9"},
          {"add", "big.bin"},
          {"commit", "-q", "-m", "one"}})
      ASSERT_EQ(git(args), 0) << args[0];
  }

  int git(std::vector<std::string> args) {
    args.insert(args.begin(), {quarrow_test::program_on_path("git"), "-C", repo.string()});
    auto ran = quarrow_test::run_child(args, {{"HOME", (root / "home").string()}}, scratch.path());
    EXPECT_EQ(ran.exit_code, 0) << args[3] << ": " << ran.err;
    return ran.exit_code;
  }

  void write_big_file(unsigned seed) {
    std::mt19937_64 random(seed);
    std::string bytes(kFileBytes, '\0');
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const std::uint64_t v = random();
      std::memcpy(bytes.data() + i, &v, 8);
    }
    std::ofstream(repo / "big.bin", std::ios::binary | std::ios::trunc) << bytes;
  }

  bool locked() const { return fs::exists(repo / ".git" / "index.lock"); }

  // Whether a process works in the repository: a write run of the killed
  // program may still be ending after it let its lock go.
  bool anything_in_repo() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      std::error_code link_ec;
      const fs::path cwd = fs::read_symlink(entry.path() / "cwd", link_ec);
      if (!link_ec && cwd == repo) return true;
    }
    return false;
  }

  quarrow_test::TempDir scratch{"quarrow-git-kill"};
  fs::path root = scratch.path();
  fs::path repo = root / "home" / "repo";
};

TEST_F(GitWritesAtKill, AKillDuringAHundredStagesAndDiscardsLeavesNoLock) {
  auto program = std::make_unique<quarrow_test::HeadlessQuarrow>(root);
  ASSERT_TRUE(program->started());
  int held = 0;
  for (int i = 0; i < kKills; ++i) {
    SCOPED_TRACE(i);
    const bool stage = i % 2 == 0;
    write_big_file(100 + static_cast<unsigned>(i));
    auto page = std::make_unique<quarrow_test::ProgramPage>(*program);
    ASSERT_TRUE(page->open());
    page->send(stage ? "stage_git_file" : "discard_git_file",
               {{"projectRoot", repo.string()}, {"path", "big.bin"}});
    // The kill lands while git holds the lock, or (rarely) just after it let go.
    const bool seen = quarrow_test::wait_until([&] { return locked(); }, std::chrono::seconds(60));
    held += seen;
    program->kill_now();
    page.reset();
    // Started again at once, while the killed program's git may still run.
    program = std::make_unique<quarrow_test::HeadlessQuarrow>(root);
    ASSERT_TRUE(program->started());
    // The git that held the lock ends on its own and takes its lock with it.
    EXPECT_TRUE(quarrow_test::wait_until([&] { return !locked(); }, std::chrono::seconds(60)));
    ASSERT_FALSE(locked());
    // Once the killed program's git has ended, the user's own git is not refused.
    quarrow_test::wait_until([&] { return !anything_in_repo(); }, std::chrono::seconds(60));
    EXPECT_EQ(git({"reset", "-q"}), 0);
    // The discards' copies go between rounds; a remove that meets an entry made
    // meanwhile is tried again, and one that never ends names what stays.
    const fs::path trash = root / "xdg" / "Trash";
    std::error_code removed;
    const bool emptied = quarrow_test::wait_until([&] {
      fs::remove_all(trash, removed);
      return !removed;
    });
    ASSERT_TRUE(emptied) << trash << ": " << removed.message();
  }
  std::printf("git held the index lock at %d of %d kills\n", held, kKills);
  EXPECT_GT(held, kKills / 2) << "git held the lock when the program was killed in " << held << " runs";
  EXPECT_EQ(program->terminate(std::chrono::seconds(10)), 0);
}

}  // namespace
