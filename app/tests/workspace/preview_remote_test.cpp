// The preview, save, create and trash scripts of SSH workspaces, run through
// the loopback sshd on a tree also read locally.

#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "chat/image_attachments.hpp"
#include "platform/content_hash.hpp"
#include "ssh_workspace_fixture.hpp"
#include "support/temp_dir.hpp"
#include "workspace/preview_files.hpp"
#include "workspace/workspace_items.hpp"

namespace quarrow::workspace {
namespace {

namespace fs = std::filesystem;
using quarrow_test::read_file;

// The same text is expected whether the path climbs out with ".." or goes through a link that
// leads out, so callers can't tell the two apart.
constexpr const char* kOutside = "Requested path is outside the workspace root.";

// Drops the value and keeps only success or error, so that saves and trashes, whose results differ
// in type, fit beside creations in the tables of calls below.
template <class T>
Status status_of(const Expected<T>& done) {
  if (!done) return Error{done.error()};
  return {};
}

// Each test gets a fresh tree. The root is "w"; secret.txt lies beside it, so a path that escapes
// the root would reach a real file and not merely a missing one.
class PreviewRemote : public SshWorkspaceTest {
 protected:
  void SetUp() override {
    // "->" makes a link and a trailing slash an empty folder. Sizes sit on the limits: exact.txt
    // and exact.png fill theirs, over.txt passes it by one three-byte character and over.png by
    // one byte.
    make_workspace({{"secret.txt", "outside"},
                    {"w/exact.txt", std::string(kTextPreviewLimit, 'a')},
                    {"w/over.txt", std::string(kTextPreviewLimit, 'a') + "\xE2\x82\xAC"},
                    {"w/exact.png", std::string(kInlinePreviewLimit, 'p')},
                    {"w/over.png", std::string(kInlinePreviewLimit + 1, 'p')},
                    {"w/pack.zip", "PK"},
                    {"w/out.txt", "->../secret.txt"},
                    {"w/logs/app.log", "log"},
                    {"w/src/", ""}});
  }
  // Works for checks on the remote side too: the sshd is on this machine, so what a script writes
  // beneath the root can be read here directly.
  std::string at(const std::string& path) const { return root_ + "/" + path; }
  // A failed read is recorded against the test but doesn't end it; the caller gets an empty
  // result, so the error is never dereferenced as a value.
  WorkspacePreviewFileResult read(const std::string& path) {
    auto result = read_target_preview_file(remote(), path);
    EXPECT_TRUE(result) << path << ": " << result.error();
    return result ? *result : WorkspacePreviewFileResult{};
  }
};

TEST_F(PreviewRemote, ReadsAgreeWithLocalButForLargeImages) {
  for (const char* path : {"exact.txt", "over.txt", "exact.png", "pack.zip", "logo.png", "scan.pdf"}) {
    auto ours = read_target_preview_file(local(), path);
    ASSERT_TRUE(ours) << path << ": " << ours.error();
    auto theirs = read(path);
    // A text a save could not carry back to the host opens read-only there alone.
    if (std::string(path) == "exact.txt") {
      EXPECT_FALSE(ours->read_only_reason);
      EXPECT_EQ(theirs.read_only_reason, "文件超过 SSH 工作区一次保存的上限（120000 字节），只能只读打开。");
      // Cleared once checked, so that the JSON comparison below still covers the other fields of
      // exact.txt.
      theirs.read_only_reason.reset();
    }
    EXPECT_EQ(records::to_json_compact(theirs), records::to_json_compact(*ours)) << path;
  }
  // A text cut at the preview's limit is read-only on both roads, for the same reason.
  EXPECT_EQ(read("over.txt").read_only_reason,
            "文件超过预览上限（220000 字节），只显示前面的部分，不能在这里编辑。");
  // One byte too many does not make the read fail: it succeeds, marked as truncated, and carries
  // neither a path nor data.
  auto large = read("over.png");
  EXPECT_TRUE(large.truncated);
  EXPECT_FALSE(large.asset_path);
  EXPECT_FALSE(large.base64_data);

  for (const char* path : {"out.txt", "../secret.txt"}) {
    auto refused = read_target_preview_file(remote(), path);
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error(), kOutside) << path;
  }
  // An empty path names nothing on either road.
  for (const auto& target : {local(), remote()}) {
    auto folder = read_target_preview_file(target, "");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Path cannot be empty.");
  }
}

TEST_F(PreviewRemote, SavesArriveByteForByteUpToTheLimit) {
  // Every character the remote shell would care about, and line ends of both kinds.
  const std::string unit = "'\"$`\\!*;|&\n\r\n{}()<>#~ ";
  // The unit is 22 bytes, so for a limit of 120000 the loop stops at 5455 copies, 120010 bytes,
  // and the resize cuts that to exactly the largest content a save may carry.
  std::string content;
  while (content.size() < kRemoteSaveLimit) content += unit;
  content.resize(kRemoteSaveLimit);
  // No base version means the caller believes the file does not exist yet. The folders deep and
  // deep/new are missing too and must be made by the save.
  ASSERT_TRUE(write_target_preview_file(remote(), "deep/new/saved.txt", content, std::nullopt));
  EXPECT_EQ(read_file(at("deep/new/saved.txt")), content);

  const std::string message = "文件超过 SSH 工作区一次保存的上限（120000 字节），这次保存没有写入。";
  std::string three_byte;
  // 50000 characters but 150000 bytes: a limit that counted characters would let this one through.
  for (int i = 0; i < 50000; ++i) three_byte += "\xE2\x82\xAC";
  for (const std::string& big : {content + "x", three_byte}) {
    auto refused = write_target_preview_file(remote(), "big.txt", big, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), message);
  }
  // The refusal must come before anything is created, so not even an empty file may remain.
  EXPECT_FALSE(fs::exists(at("big.txt")));

  for (const char* path : {"out.txt", "../secret.txt"}) {
    // The base is the true version of secret.txt, so a version check would pass; only the check of
    // the path can refuse these saves.
    auto refused = write_target_preview_file(remote(), path, "changed", content_version("outside"));
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error(), kOutside) << path;
  }
  EXPECT_EQ(read_file(top_.file("secret.txt")), "outside");
}

// The helper keeps the rule of the local save: a save names the version it
// replaces and is refused, saying why, when the file is no longer that one.
TEST_F(PreviewRemote, ASaveAfterAChangeOnTheHostIsRefused) {
  quarrow_test::write_file(at("src/notes.txt"), "read\n");
  const auto read_once = read("src/notes.txt");
  ASSERT_TRUE(read_once.version);
  // The version must depend on the file's bytes alone, not on the road it was read by.
  EXPECT_EQ(read_once.version, read_target_preview_file(local(), "src/notes.txt")->version);
  quarrow_test::write_file(at("src/notes.txt"), "changed on the host\n");
  // The three ways a base can be out of date: the file has other content, a file stands where none
  // was expected, or the file that was read is gone. Each has its own message.
  const struct {
    const char* path;
    std::optional<std::string> base;
    const char* reason;
  } refused[] = {
      {"src/notes.txt", read_once.version, kChangedSinceReadMessage},
      {"src/notes.txt", std::nullopt, kAppearedSinceReadMessage},
      {"src/gone.txt", read_once.version, kGoneSinceReadMessage},
  };
  for (const auto& c : refused) {
    auto saved = write_target_preview_file(remote(), c.path, "the page's text\n", c.base);
    ASSERT_FALSE(saved) << c.path;
    EXPECT_EQ(saved.error(), c.reason) << c.path;
  }
  EXPECT_EQ(read_file(at("src/notes.txt")), "changed on the host\n");
  EXPECT_FALSE(fs::exists(at("src/gone.txt")));
  // Reading again yields the version now on the host, so the same save goes through. The version
  // it returns is that of the new text, which a following save can name as its base.
  auto saved = write_target_preview_file(remote(), "src/notes.txt", "mine\n", read("src/notes.txt").version);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->version, content_version("mine\n"));
}

TEST_F(PreviewRemote, CreateAndTrashFollowTheScriptsRules) {
  ASSERT_TRUE(create_target_workspace_file(remote(), "a/b/c.txt"));
  EXPECT_EQ(read_file(at("a/b/c.txt")), "");
  // Slashes at either end are dropped: the folder is made beneath the workspace root, not at the
  // root of the file system.
  ASSERT_TRUE(create_target_workspace_directory(remote(), "/made/deeper/"));
  EXPECT_TRUE(fs::is_directory(at("made/deeper")));

  const auto trash = [](const process::WorkspaceTarget& t, const std::string& p) {
    return status_of(trash_target_workspace_item(t, p));
  };
  // Some rows rely on what came before: a/b/c.txt exists because it was created above. A path of
  // slashes alone counts as empty, and out.txt is refused as existing because the link itself
  // takes the name.
  const struct {
    std::function<Status(const process::WorkspaceTarget&, const std::string&)> run;
    const char* path;
    const char* error;
  } refusals[] = {
      {create_target_workspace_file, "src", "File already exists."},
      {create_target_workspace_directory, "a/b/c.txt", "Directory already exists."},
      {create_target_workspace_file, "//", "Path cannot be empty."},
      {create_target_workspace_directory, "../x", kOutside},
      {create_target_workspace_file, "out.txt", "File already exists."},
      {trash, "", "Path cannot be empty."},
      {trash, "missing", "Target does not exist."},
  };
  for (const auto& r : refusals) {
    auto refused = r.run(remote(), r.path);
    ASSERT_FALSE(refused) << r.path;
    EXPECT_EQ(refused.error(), r.error) << r.path;
  }

  // Taken before the move, in milliseconds since the epoch, as a lower bound for the time that
  // begins the name of the trash entry.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  auto went = trash_target_workspace_item(remote(), "logs/");
  ASSERT_TRUE(went) << went.error();
  EXPECT_FALSE(fs::exists(at("logs")));
  // Exactly one entry also shows that the refused calls above put nothing in the trash.
  const auto trashed = quarrow_test::folder_names(at(".quarrow-trash"));
  ASSERT_EQ(trashed.size(), 1u);
  const std::string name = trashed.front();
  EXPECT_EQ(went->entry, name);
  EXPECT_EQ(went->trashed_to, at(".quarrow-trash/" + name));
  EXPECT_EQ(went->bin, "workspace");
  // Needed before the substr below: with a shorter name, size() - 5 would wrap around and substr
  // would throw.
  ASSERT_GT(name.size(), 5u);
  EXPECT_EQ(name.substr(name.size() - 5), "-logs");
  // stoll reads the leading digits and stops at the first other character, so the rest of the name
  // does not matter here.
  EXPECT_GE(std::stoll(name), before);
  EXPECT_EQ(read_file(at(".quarrow-trash/" + name + "/app.log")), "log");

  // The trash folder lies in the workspace like any other item, but moving it would place it
  // inside itself.
  auto into_itself = trash_target_workspace_item(remote(), ".quarrow-trash");
  ASSERT_FALSE(into_itself);
  EXPECT_NE(into_itself.error().find("into itself"), std::string::npos) << into_itself.error();
}

// A folder traded for a link out of the root and back as fast as the system
// renames, while saves, creations and trashes go on beneath it: whatever each
// answers, nothing outside the root is written, made or moved.
TEST_F(PreviewRemote, WritesBeneathAFolderFlippedForALinkStayInTheRoot) {
  fs::create_directories(top_.file("outside"));
  quarrow_test::write_file(top_.file("outside/victim.txt"), "keep");
  fs::create_directories(at("sub"));
  // The target is relative to the link's own folder, the root, so it leads to the folder "outside"
  // next to it.
  fs::create_symlink("../outside", at("sub-link"));
  std::atomic<bool> stop{false};
  // RENAME_EXCHANGE swaps both names in one step, so "sub" exists at every moment, now as the real
  // folder and now as the link. The thread reads stop by reference, hence the atomic.
  std::jthread flipper([&] {
    while (!stop) ::renameat2(AT_FDCWD, at("sub").c_str(), AT_FDCWD, at("sub-link").c_str(), RENAME_EXCHANGE);
  });
  const std::function<Status(const std::string&)> steps[] = {
      [&](const std::string& n) {
        return status_of(write_target_preview_file(remote(), "sub/saved-" + n, "text", std::nullopt));
      },
      [&](const std::string& n) { return create_target_workspace_file(remote(), "sub/made-" + n); },
      [&](const std::string& n) { return create_target_workspace_directory(remote(), "sub/dir-" + n); },
      [&](const std::string&) { return status_of(trash_target_workspace_item(remote(), "sub/victim.txt")); },
  };
  // Counts the calls that succeed out of 25 rounds of four. Single refusals are expected and not
  // checked; the count only guards against a run in which every call was refused and the checks
  // proved nothing.
  std::size_t done = 0;
  for (int i = 0; i < 25; ++i)
    for (const auto& step : steps) done += step(std::to_string(i)) ? 1 : 0;
  // The flipping must have ended before the tree is examined, or the paths below could change
  // between two checks.
  stop = true;
  flipper.join();

  EXPECT_EQ(quarrow_test::folder_names(top_.file("outside")), std::vector<std::string>{"victim.txt"});
  EXPECT_EQ(read_file(top_.file("outside/victim.txt")), "keep");
  EXPECT_GT(done, 0u) << "some steps found the folder in place";
  // No save left its temporary file beside the user's.
  const std::string real = fs::is_symlink(at("sub")) ? at("sub-link") : at("sub");
  for (const auto& name : quarrow_test::folder_names(real))
    EXPECT_EQ(name.find(".quarrow-save"), std::string::npos);
}

TEST_F(PreviewRemote, ASaveRemovesTheTemporaryFilesOfSavesThatWereKilled) {
  // A process that has ended, and this one, which still runs.
  const pid_t ended = ::fork();
  // _exit leaves at once, without running the exit handlers or flushing the buffers that the child
  // copied from the test process.
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  // Until it is waited for, an ended child remains as a zombie and its process id still counts as
  // existing; after this the id names no process.
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  // The name of a temporary file carries the process id of its writer, which is how a later save
  // can tell an abandoned file from one still being written.
  const std::string stale = at("src/.quarrow-save-" + std::to_string(ended) + "-1");
  const std::string running = at("src/.quarrow-save-" + std::to_string(::getpid()) + "-1");
  quarrow_test::write_file(stale, "half");
  quarrow_test::write_file(running, "writing");
  // The save goes to the folder that holds both leftovers, since that is where it cleans up.
  ASSERT_TRUE(write_target_preview_file(remote(), "src/saved.txt", "text", std::nullopt));
  EXPECT_EQ(read_file(at("src/saved.txt")), "text");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(running));
}

}  // namespace
}  // namespace quarrow::workspace
