// The preview pane's reads and saves on a local workspace: the kind from the
// name, the text and inline limits, links, and saves that replace whole.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "chat/image_attachments.hpp"
#include "platform/content_hash.hpp"
#include "support/temp_dir.hpp"
#include "support/walk_fixture.hpp"
#include "workspace/preview_files.hpp"

namespace quarrow::workspace {
namespace {

using quarrow_test::read_file;
using quarrow_test::TempDir;
using quarrow_test::write_file;

TEST(PreviewKind, ComesFromTheNameAlone) {
  // The ending is what follows the last dot of the last path component, in either case:
  // "archive.tar.gz" is judged by "gz", while the dot in "dir.zip/readme" belongs to a folder. A
  // leading dot, a trailing dot or no dot at all gives text. None of these files is created, so
  // the answer cannot depend on the disk.
  const struct {
    const char* path;
    const char* kind;
    std::optional<std::string> media;
  } cases[] = {
      {"photo.PNG", "image", "image/png"},
      {"a/b/pic.jpeg", "image", "image/jpeg"},
      {"icons/app.svg", "image", "image/svg+xml"},
      {"scan.PDF", "pdf", "application/pdf"},
      {"archive.tar.gz", "binary-unsupported", std::nullopt},
      {"font.woff2", "binary-unsupported", std::nullopt},
      {"lib.DyLib", "binary-unsupported", std::nullopt},
      {".gitignore", "text", std::nullopt},
      {"Makefile", "text", std::nullopt},
      {"data.json", "text", std::nullopt},
      {"dir.zip/readme", "text", std::nullopt},
      {"notes.", "text", std::nullopt},
  };
  for (const auto& c : cases) {
    const PreviewKind kind = preview_kind(c.path);
    EXPECT_EQ(kind.kind, c.kind) << c.path;
    EXPECT_EQ(kind.media_type, c.media) << c.path;
  }
}

// The tests write files directly under root_, call the preview functions on a local target, and
// look at both the answer and the disk.
class PreviewFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(top_.file("w"));
    // The root is stored with its links resolved, so the asset path in an answer can be compared
    // with at() even where the temporary folder is itself reached through a link.
    root_ = std::filesystem::canonical(top_.file("w")).string();
  }
  process::WorkspaceTarget target() const { return process::LocalTarget{root_}; }
  // For reads that must succeed. A failure is reported without ending the test, and an empty
  // result comes back so that the caller's next checks do not touch a missing value.
  WorkspacePreviewFileResult read(const std::string& path) {
    auto result = read_target_preview_file(target(), path);
    EXPECT_TRUE(result) << path << ": " << result.error();
    return result ? *result : WorkspacePreviewFileResult{};
  }
  std::string at(const std::string& path) const { return root_ + "/" + path; }

  TempDir top_;
  std::string root_;
};

TEST_F(PreviewFiles, TextIsCutByBytesAtTheLimit) {
  write_file(at("exact.txt"), std::string(kTextPreviewLimit, 'a'));
  write_file(at("over.txt"), std::string(kTextPreviewLimit, 'a') + "b");
  // "€" is three bytes; its first two fall inside the limit.
  write_file(at("split.txt"), std::string(kTextPreviewLimit - 2, 'a') + "\xE2\x82\xAC" + "tail");

  auto exact = read("exact.txt");
  EXPECT_TRUE(exact.exists);
  EXPECT_EQ(exact.kind, "text");
  EXPECT_EQ(exact.content.size(), kTextPreviewLimit);
  EXPECT_FALSE(exact.truncated);
  auto over = read("over.txt");
  EXPECT_EQ(over.content, std::string(kTextPreviewLimit, 'a'));
  EXPECT_TRUE(over.truncated);
  auto split = read("split.txt");
  EXPECT_TRUE(split.truncated);
  // The two bytes left of the cut character become one U+FFFD, which takes three bytes itself:
  // limit - 2 + 3, so the content is one byte longer than the limit. The limit counts the bytes
  // read from the file, not those of the answer.
  EXPECT_EQ(split.content, std::string(kTextPreviewLimit - 2, 'a') + "\xEF\xBF\xBD");
  EXPECT_FALSE(split.asset_path || split.media_type || split.base64_data);
}

TEST_F(PreviewFiles, ImagesInlineUpToFourMebibytesThenComeAsAPath) {
  const std::string exact(kInlinePreviewLimit, 'x');
  // The bytes are no real image or PDF; the name alone decides how they are handled.
  write_file(at("exact.png"), exact);
  write_file(at("over.pdf"), exact + "y");

  auto inlined = read("exact.png");
  EXPECT_TRUE(inlined.exists);
  EXPECT_FALSE(inlined.truncated);
  EXPECT_EQ(inlined.media_type, "image/png");
  EXPECT_EQ(inlined.base64_data, chat::base64_encode(exact));
  EXPECT_FALSE(inlined.asset_path);

  auto large = read("over.pdf");
  // One byte over the limit is enough to send the path in place of the data; `truncated` then says
  // that the content was left out, not that part of it is present.
  EXPECT_TRUE(large.truncated);
  EXPECT_EQ(large.kind, "pdf");
  EXPECT_EQ(large.asset_path, at("over.pdf"));
  EXPECT_FALSE(large.base64_data);
  EXPECT_EQ(large.content, "");
}

TEST_F(PreviewFiles, MissingUnsupportedAndUnreadableFiles) {
  auto missing = read("logo.png");
  // Kind and media type are filled in although the file is missing, because they come from its
  // name.
  EXPECT_EQ(records::to_json_compact(missing),
            R"({"exists":false,"kind":"image","content":"","truncated":false,"assetPath":null,)"
            R"("mediaType":"image/png","base64Data":null,"version":null,"readOnlyReason":null})");

  // Folders exist but cannot be read as files; an unsupported one is never opened.
  std::filesystem::create_directories(at("pack.zip"));
  std::filesystem::create_directories(at("shot.png"));
  std::filesystem::create_directories(at("notes.txt"));
  auto unsupported = read("pack.zip");
  EXPECT_TRUE(unsupported.exists);
  EXPECT_EQ(unsupported.kind, "binary-unsupported");
  for (const char* name : {"shot.png", "notes.txt"}) {
    auto refused = read_target_preview_file(target(), name);
    ASSERT_FALSE(refused) << name;
    // 21 is EISDIR: the error of the system call is passed on with its number.
    EXPECT_EQ(refused.error(), "Is a directory (os error 21)") << name;
  }
}

TEST_F(PreviewFiles, LinksReadAndSaveOnlyInsideTheRoot) {
  // An entry whose content begins with "->" is made as a link, so out.txt leads out of the root
  // and in.txt to a file inside it.
  quarrow_test::make_tree(top_.path(), {{"secret.txt", "outside"},
                                        {"w/real.txt", "inside"},
                                        {"w/out.txt", "->../secret.txt"},
                                        {"w/in.txt", "->real.txt"}});
  ::chmod(at("real.txt").c_str(), 0640);

  for (const char* name : {"out.txt", "../secret.txt"}) {
    auto refused = read_target_preview_file(target(), name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), "Requested path is outside the workspace root.") << name;
    // The version matches the outside file's real content, so the refusal can only come from where
    // the file lies.
    auto not_saved = write_target_preview_file(target(), name, "changed", content_version("outside"));
    ASSERT_FALSE(not_saved) << name;
    EXPECT_EQ(not_saved.error(), "Requested path is outside the workspace root.") << name;
  }
  EXPECT_EQ(read_file(top_.file("secret.txt")), "outside");

  const auto through = read("in.txt");
  EXPECT_EQ(through.content, "inside");
  ASSERT_TRUE(write_target_preview_file(target(), "in.txt", "a\r\nb\r\n", through.version));
  // The save went to the file behind the link: the link is still a link, and real.txt has the new
  // text with its CRLF line ends and its mode of 0640. A replacement made at the link's own name
  // would have turned it into a plain file.
  EXPECT_TRUE(std::filesystem::is_symlink(at("in.txt")));
  EXPECT_EQ(read_file(at("real.txt")), "a\r\nb\r\n");
  EXPECT_EQ(quarrow_test::file_mode(at("real.txt")), 0640u);
}

TEST_F(PreviewFiles, SavesNeedTheFolderAndCreateNewFiles) {
  // No version is given, which stands for a file that did not exist when the page looked.
  auto missing_folder = write_target_preview_file(target(), "no/such/file.txt", "x", std::nullopt);
  ASSERT_FALSE(missing_folder);
  // Only the beginning is compared, because the system's own reason follows it.
  EXPECT_EQ(missing_folder.error().rfind("Unable to resolve parent directory: ", 0), 0u)
      << missing_folder.error();
  EXPECT_FALSE(std::filesystem::exists(at("no")));

  // Nothing trimmed, and the "\\" kept as a character of the name.
  ASSERT_TRUE(write_target_preview_file(target(), " \\new.txt ", "", std::nullopt));
  EXPECT_FALSE(std::filesystem::exists(at("new.txt")));
  EXPECT_FALSE(std::filesystem::exists(at("\\new.txt")));
  EXPECT_EQ(read_file(at(" \\new.txt ")), "");
  // Only the owner's read and write bits are compared, as the umask of the test run decides the
  // others.
  EXPECT_EQ(quarrow_test::file_mode(at(" \\new.txt ")) & 0600u, 0600u);
}

TEST_F(PreviewFiles, ASaveFailingHalfWayLeavesTheOldFileWhole) {
  const std::string old_text(64 * 1024, 'o');
  write_file(at("big.txt"), old_text);
  // The file size limit holds for a whole process, and a lowered hard limit cannot be raised again
  // without privilege, so the failing save runs in a child and the test's own process keeps its
  // limits.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit with 0 only for the expected error; no destructors run on the
  // way, so it does not delete the temporary folder the parent still has to look at.
  if (child == 0) {
    // Writes past 4 KiB fail with EFBIG instead of ending the child.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto saved = write_target_preview_file(target(), "big.txt", std::string(128 * 1024, 'n'),
                                           content_version(old_text));
    ::_exit(!saved && saved.error().rfind("Unable to write file: ", 0) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit code to judge, so this has to hold before the status is
  // read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail with its message";
  EXPECT_EQ(read_file(at("big.txt")), old_text);
  // The old file is the only entry, so the half-written new text was not left beside it.
  EXPECT_EQ(quarrow_test::folder_names(root_), std::vector<std::string>{"big.txt"});
}

// Two saves let go at once, both naming the version both pages read: in every round one lands and
// the other finds the file changed, so no save is acknowledged and then overwritten.
TEST_F(PreviewFiles, OfTwoSavesOnOneVersionOneLandsAndTheOtherIsRefused) {
  write_file(at("race.txt"), "read by both\n");
  // Each round's texts are its own: a text saved again is the same version.
  const auto text = [](int round, int page) {
    return "round " + std::to_string(round) + ", page " + std::to_string(page) + "\n";
  };
  for (int round = 0; round < 100; ++round) {
    // Both threads get this same version, read before either starts, so each save is valid until
    // the other has landed.
    const auto base = read("race.txt").version;
    ASSERT_TRUE(base);
    // Each thread counts down and then waits, so neither save begins before both threads are
    // running.
    std::latch go(2);
    // Expected needs a value or an error from the start; "unset" would show up in the comparison
    // below if a thread had stored nothing.
    Expected<WorkspaceFileSaved> results[2] = {Error{"unset"}, Error{"unset"}};
    {
      // The threads join when the block ends, so both results are complete before they are read
      // outside it.
      std::vector<std::jthread> pages;
      for (int p = 0; p < 2; ++p)
        pages.emplace_back([&, p] {
          go.arrive_and_wait();
          results[p] = write_target_preview_file(target(), "race.txt", text(round, p), base);
        });
    }
    const int landed = (results[0] ? 1 : 0) + (results[1] ? 1 : 0);
    ASSERT_EQ(landed, 1) << "round " << round;
    // If the first save landed the loser is 1, otherwise 0, and 1 - lost is then the page whose
    // text must be on disk.
    const int lost = results[0] ? 1 : 0;
    EXPECT_EQ(results[lost].error(), kChangedSinceReadMessage);
    EXPECT_EQ(read_file(at("race.txt")), text(round, 1 - lost));
  }
}

// A save names the version it replaces: one made after a change on disk is
// refused with its reason and loses neither text; so are a save over a file
// that appeared where none was read and one of a file that went since.
TEST_F(PreviewFiles, ASaveOverAFileChangedSinceItWasReadIsRefused) {
  write_file(at("notes.txt"), "read by the page\n");
  const auto read_once = read("notes.txt");
  ASSERT_TRUE(read_once.version);
  EXPECT_EQ(*read_once.version, content_version("read by the page\n"));
  write_file(at("notes.txt"), "changed from a shell\n");

  // The three ways a base can disagree with the disk: another content than the one read, a file
  // where none was read, and no file where one was read. Each has its own message, and the last
  // does not create the file again.
  const struct {
    const char* path;
    std::optional<std::string> base;
    const char* reason;
  } refused[] = {
      {"notes.txt", read_once.version, kChangedSinceReadMessage},
      {"notes.txt", std::nullopt, kAppearedSinceReadMessage},
      {"gone.txt", read_once.version, kGoneSinceReadMessage},
  };
  for (const auto& c : refused) {
    auto saved = write_target_preview_file(target(), c.path, "the page's text\n", c.base);
    ASSERT_FALSE(saved) << c.path;
    EXPECT_EQ(saved.error(), c.reason) << c.path;
  }
  EXPECT_EQ(read_file(at("notes.txt")), "changed from a shell\n");
  EXPECT_FALSE(std::filesystem::exists(at("gone.txt")));

  // Read again, it saves, and the answer's version carries the next save.
  auto first = write_target_preview_file(target(), "notes.txt", "one\n", read("notes.txt").version);
  ASSERT_TRUE(first) << first.error();
  // The version comes from the first save's answer and not from a new read, so a page can save
  // repeatedly without reading in between.
  auto second = write_target_preview_file(target(), "notes.txt", "two\n", first->version);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->version, content_version("two\n"));
  EXPECT_EQ(read_file(at("notes.txt")), "two\n");
  // A text too long to read whole has no version and cannot be saved over.
  write_file(at("long.txt"), std::string(kTextPreviewLimit + 1, 'l'));
  EXPECT_FALSE(read("long.txt").version);
  // The earlier saves, refused or done, left no extra files, and gone.txt was not made.
  EXPECT_EQ(quarrow_test::folder_names(root_), (std::vector<std::string>{"long.txt", "notes.txt"}));
}

}  // namespace
}  // namespace quarrow::workspace
