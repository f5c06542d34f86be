// The work-tree watch on a real repository: which changes reach the pages,
// coalesced, and a tree past the folder bound watched by polling git.

#include "git/work_tree_watch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "git_fixture.hpp"
#include "platform/recording_event_sink.hpp"
#include "support/wait.hpp"

namespace {

using namespace std::chrono_literals;
using quarrow::RecordingEventSink;
using quarrow_test::Repo;
using quarrow_test::wait_until;

constexpr quarrow::git::WorkTreeWatchLimits kQuick{4096, 100ms, 200ms, 300ms};

struct Watched {
  explicit Watched(quarrow::git::WorkTreeWatchLimits limits = kQuick) {
    repo.write("src/a.txt", "one\n");
    repo.write(".gitignore", "build/\n");
    repo.write("build/out.o", "x");
    repo.git({"add", "src/a.txt", ".gitignore"});
    repo.git({"commit", "-q", "-m", "first"});
    watch = quarrow::git::start_work_tree_watch(repo.path(), pages, limits);
    EXPECT_TRUE(wait_until([&] { return quarrow::git::work_tree_watch_ready(*watch); }));
  }
  std::size_t events() const { return pages->events_named(quarrow::git::kWorkTreeChangedEvent.name).size(); }
  // The count once it moved past `before`, or `before` when nothing came within the limit.
  std::size_t after(std::size_t before, std::chrono::milliseconds limit = quarrow_test::kVerdictWait) const {
    (void)wait_until([&] { return events() > before; }, limit);
    return events();
  }
  // Once no event came for a second: a change's last event, however late a
  // busy machine sends it, lands before the next change.
  void settled() const {
    for (std::size_t seen = events(); after(seen, 1s) != seen;) seen = events();
  }

  Repo repo;
  std::shared_ptr<RecordingEventSink> pages = std::make_shared<RecordingEventSink>();
  std::shared_ptr<quarrow::git::WorkTreeWatch> watch;
};

TEST(WorkTreeWatch, ChangesThePanelsShowReachThePagesAndOthersDoNot) {
  struct Case {
    const char* name;
    std::function<void(const Repo&)> change;
    bool reaches;
  };
  const Case cases[] = {
      {"a tracked file edited", [](const Repo& r) { r.write("src/a.txt", "two\n"); }, true},
      {"an untracked file", [](const Repo& r) { r.write("notes.md", "n"); }, true},
      {"a file in a new folder", [](const Repo& r) { r.write("fresh/deep/b.txt", "b"); }, true},
      {"a file in that folder, watched since", [](const Repo& r) { r.write("fresh/deep/c.txt", "c"); }, true},
      {"a commit (HEAD and the index)",
       [](const Repo& r) {
         r.git({"add", "-A"});
         r.git({"commit", "-q", "-m", "more"});
       },
       true},
      {"an ignored folder", [](const Repo& r) { r.write("build/out.o", "y"); }, false},
      {"git's objects alone", [](const Repo& r) { r.write(".git/objects/zz-probe", "z"); }, false},
  };
  Watched w;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = w.events();
    c.change(w.repo);
    // A change that reaches the pages does so at last; the others are given the
    // settle time and gap twice over.
    EXPECT_EQ(w.after(before, c.reaches ? quarrow_test::kVerdictWait : 800ms), before + (c.reaches ? 1 : 0));
    w.settled();
  }
  const auto payload = w.pages->events_named(quarrow::git::kWorkTreeChangedEvent.name).front().payload_json;
  EXPECT_EQ(payload, nlohmann::json({{"projectRoot", w.repo.path()}}).dump());
}

// What changes only git's own files of a work tree: its index and its HEAD,
// which a linked work tree keeps in the folder its ".git" file names.
TEST(WorkTreeWatch, StagingAndSwitchingBranchReachThePagesInAMainAndALinkedWorkTree) {
  Repo repo;
  repo.write("a.txt", "one\n");
  repo.git({"add", "a.txt"});
  repo.git({"commit", "-q", "-m", "first"});
  const std::string linked = repo.top() + "/linked";
  repo.git({"worktree", "add", "-q", "-b", "side", linked});
  for (const std::string& tree : {repo.path(), linked}) {
    SCOPED_TRACE(tree);
    quarrow_test::write_file(tree + "/a.txt", "edited before the watch\n");
    auto pages = std::make_shared<RecordingEventSink>();
    auto watch = quarrow::git::start_work_tree_watch(tree, pages, kQuick);
    ASSERT_TRUE(wait_until([&] { return quarrow::git::work_tree_watch_ready(*watch); }));
    auto events = [&] { return pages->events_named(quarrow::git::kWorkTreeChangedEvent.name).size(); };
    quarrow_test::git_in(tree, {"add", "a.txt"});
    EXPECT_TRUE(wait_until([&] { return events() == 1; })) << "staging";
    // A change in the watch's quiet gap still comes, after the gap.
    const std::size_t staged = events();
    quarrow_test::git_in(tree, {"checkout", "-q", "-b", tree == linked ? "linked-other" : "main-other"});
    EXPECT_TRUE(wait_until([&] { return events() > staged; })) << "a new branch";
    quarrow_test::git_in(tree, {"commit", "-q", "-m", "staged"});
  }
}

TEST(WorkTreeWatch, ABurstOfChangesIsOneEvent) {
  Watched w;
  constexpr std::size_t kFiles = 200;
  for (std::size_t i = 0; i < kFiles; ++i) w.repo.write("gen/f" + std::to_string(i) + ".txt", "x");
  EXPECT_GE(w.after(0), 1u);
  w.settled();
  // A busy machine's pauses in the burst may each end in an event of their own.
  EXPECT_LT(w.events(), kFiles / 2) << "a burst is coalesced, not one event per file";
}

TEST(WorkTreeWatch, ATreePastTheFolderBoundIsPolled) {
  Watched w({1, 100ms, 200ms, 300ms});
  EXPECT_TRUE(quarrow::git::work_tree_watch_polls(*w.watch));
  w.repo.write("src/a.txt", "changed\n");
  EXPECT_EQ(w.after(0), 1u);
  // git's status tells the two names apart although both show as U+FFFD.
  w.repo.write("odd\xfe.txt", "o");
  EXPECT_EQ(w.after(1), 2u);
  std::filesystem::rename(w.repo.file("odd\xfe.txt"), w.repo.file("odd\xff.txt"));
  EXPECT_EQ(w.after(2), 3u);
}

}  // namespace
