// Commit details against real commits: names, renames, binary and image
// files, the line limit, and hashes that never become options.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "git/git_commit_details.hpp"
#include "git/git_fixture.hpp"
#include "git/git_runner.hpp"
#include "git/patch_chunks.hpp"
#include "platform/path_text.hpp"

namespace quarrow::git {
namespace {

using quarrow_test::Repo;
namespace fs = std::filesystem;

// Builds commits in temporary repositories and checks the details read from them against known
// values and against git's own answers. Entries are looked up by path through a helper that
// records a failure and returns an empty entry when the path is not listed, so the checks that
// follow it never meet a null pointer. The later tests compare patches cut from one run over the
// whole commit with a separate git run per file, and cover the paths for which such a cut must be
// refused.
const GitCommitFileChange* file(const GitCommitDetails& d, const std::string& path) {
  for (const auto& f : d.files)
    if (f.path == path) return &f;
  ADD_FAILURE() << "no file " << path;
  // Static, so that the pointer handed back stays valid after the call.
  static GitCommitFileChange none;
  return &none;
}

TEST(GitCommitDetails, FilesCountsAndPatches) {
  Repo repo;
  // Eight lines, so that the version with a ninth, written after the move, is still similar enough
  // for git to pair the two as a rename.
  repo.write("old name.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
  repo.write("keep.txt", "k\n");
  repo.write("gone.txt", "g\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "root"});
  const std::string root = repo.head();
  repo.git({"mv", "old name.txt", "ü new.txt"});
  repo.write("ü new.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
  // The length of 5 keeps the closing NUL, which a plain literal would lose; the NUL is what makes
  // git treat the file as binary.
  repo.write("Logo.PNG", std::string("\x89PNG\0", 5));
  repo.write("keep.txt", "k\nl\n");
  repo.git({"rm", "-q", "gone.txt"});
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "Second\n\nWith a body"});
  const process::WorkspaceTarget target = process::LocalTarget{repo.path()};

  auto d = commit_details_on_target(target, "HEAD", 10000);
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->sha, repo.head());
  EXPECT_EQ(d->summary, "Second");
  EXPECT_EQ(d->message, "Second\n\nWith a body");
  EXPECT_EQ(d->author_email, "author@example.com");
  EXPECT_EQ(d->parents, (std::vector<std::string>{root}));
  // The rename is one entry under its new path, beside Logo.PNG, keep.txt and gone.txt.
  ASSERT_EQ(d->files.size(), 4u);
  const auto* renamed = file(*d, "ü new.txt");
  EXPECT_EQ(renamed->status, "R");
  EXPECT_EQ(renamed->old_path, "old name.txt");
  EXPECT_EQ(renamed->additions, 1u);
  EXPECT_NE(renamed->diff.find("rename from old name.txt"), std::string::npos) << renamed->diff;
  const auto* image = file(*d, "Logo.PNG");
  EXPECT_EQ(image->status, "A");
  EXPECT_TRUE(image->is_image);
  EXPECT_TRUE(image->is_binary);
  // git counts no lines for binary files, so the image adds nothing to the totals below.
  EXPECT_EQ(image->additions + image->deletions, 0u);
  EXPECT_EQ(file(*d, "gone.txt")->status, "D");
  const auto* keep = file(*d, "keep.txt");
  EXPECT_EQ(keep->status, "M");
  EXPECT_EQ(d->total_additions, 2u);  // keep.txt and the rename
  EXPECT_EQ(d->total_deletions, 1u);  // gone.txt

  // keep.txt's patch has its line count exactly; one line fewer cuts it.
  const std::uint32_t lines = keep->line_count;
  EXPECT_EQ(keep->diff.back(), '\n');
  auto whole = commit_details_on_target(target, "HEAD", lines);
  EXPECT_FALSE(file(*whole, "keep.txt")->truncated);
  auto cut = commit_details_on_target(target, "HEAD", lines - 1);
  const auto* cut_keep = file(*cut, "keep.txt");
  EXPECT_TRUE(cut_keep->truncated);
  // The count is that of the full patch, so a reader can tell how much was cut off.
  EXPECT_EQ(cut_keep->line_count, lines);
  // A cut patch ends without a line feed. The patch has seven lines: four of header, the hunk
  // line, " k" and "+l". With a limit of six, "+l" goes together with the line feed before it, so
  // both are put back here.
  EXPECT_EQ(cut_keep->diff + "\n+l\n", keep->diff);
  // Zero is a real limit, not a sign for "no limit": the patch is empty and marked as truncated.
  auto zero = commit_details_on_target(target, "HEAD", 0);
  EXPECT_EQ(file(*zero, "keep.txt")->diff, "");
  EXPECT_TRUE(file(*zero, "keep.txt")->truncated);

  // The first commit has no parent to compare with, so its files all count as added.
  auto first = commit_details_on_target(target, root, 10000);
  EXPECT_TRUE(first->parents.empty());
  for (const auto& f : first->files) EXPECT_EQ(f.status, "A") << f.path;
}

// A merge lists its diff against its first parent, as `git diff M^1 M` counts
// it: the side branch's rename, change and new file, not the main line's file.
TEST(GitCommitDetails, AMergeListsItsDiffAgainstItsFirstParent) {
  Repo repo;
  repo.write("a.txt", "1\n2\n3\n");
  repo.write("old.txt", "1\n2\n3\n4\n5\n6\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "root"});
  // The answer ends in a line feed, which trim_text removes before the name is used for the
  // checkout.
  const std::string main_line = repo.git({"rev-parse", "--abbrev-ref", "HEAD"});
  repo.git({"checkout", "-q", "-b", "side"});
  repo.write("a.txt", "1\ntwo\n3\n4\n");
  repo.write("b.txt", "b\n");
  repo.git({"mv", "old.txt", "new.txt"});
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "side"});
  repo.git({"checkout", "-q", trim_text(main_line)});
  repo.commit("c.txt", "c\n", "main line");
  // The branch checked out during the merge becomes the first parent. HEAD^1 is therefore the main
  // line, which already has c.txt, and the diff against it shows only what the side branch
  // brought.
  repo.git({"merge", "-q", "--no-ff", "side", "-m", "Merge branch 'side'"});
  const process::WorkspaceTarget target = process::LocalTarget{repo.path()};

  auto d = commit_details_on_target(target, "HEAD", 10000);
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->parents.size(), 2u);
  // git's own counts of the same diff: "added<TAB>deleted<TAB>path" lines.
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> want;
  // With rename detection git would print the move as "old.txt => new.txt", and reading three
  // fields split at blanks would fall out of step. The names in this test have no blanks for the
  // same reason.
  std::istringstream numstat(repo.git({"diff", "--numstat", "--no-renames", "HEAD^1", "HEAD"}));
  for (std::string add, del, path; numstat >> add >> del >> path;)
    want[path] = {std::stoull(add), std::stoull(del)};
  ASSERT_EQ(want.size(), 4u);  // a.txt, b.txt, and the rename as a delete and an add
  EXPECT_EQ(d->files.size(), 3u);
  std::uint64_t adds = 0, dels = 0;
  for (const auto& [path, counts] : want) {
    // These two are the halves of one rename, counted here as six lines deleted and six added,
    // while the details list an unedited move without changed lines. What remains is a.txt with 2
    // added and 1 deleted and b.txt with 1 added, so the totals are 3 and 1.
    if (path == "old.txt" || path == "new.txt") continue;
    EXPECT_EQ(file(*d, path)->additions, counts.first) << path;
    EXPECT_EQ(file(*d, path)->deletions, counts.second) << path;
    adds += counts.first;
    dels += counts.second;
  }
  EXPECT_EQ(d->total_additions, adds);
  EXPECT_EQ(d->total_deletions, dels);
  EXPECT_EQ(file(*d, "new.txt")->status, "R");
  EXPECT_EQ(file(*d, "b.txt")->status, "A");
  EXPECT_NE(file(*d, "a.txt")->diff.find("+two"), std::string::npos) << file(*d, "a.txt")->diff;
  for (const auto& f : d->files) EXPECT_NE(f.path, "c.txt");
}

// Names a page could lose, in a merge and in the commit it merges: each file
// is listed in the page's form of its own bytes, with its counts and its own
// patch (asked for file by file, as a backslash keeps the whole patch from
// being split).
TEST(GitCommitDetails, OddNamesAreListedAsTheirBytesInAMergeAndItsSide) {
  Repo repo;
  quarrow_test::merge_odd_names(repo);
  const auto& names = quarrow_test::kOddNames;
  // Compared with its first parent, the merge brings just what the side commit changed, so the
  // same expectations hold for both.
  for (const std::string commit : {"HEAD", "HEAD^2"}) {
    SCOPED_TRACE(commit);
    auto d = commit_details_on_target(process::LocalTarget{repo.path()}, commit, 10000);
    ASSERT_TRUE(d.ok()) << d.error();
    // The one entry beyond the odd names is the rename checked after the loop.
    ASSERT_EQ(d->files.size(), names.size() + 1);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto* f = file(*d, path_for_page(names[i]));
      EXPECT_EQ(path_from_page(f->path), names[i]);
      // Only the first name existed before the side commit. It grows from "1" to "1" and "file 0",
      // while the others are new files of a single line, so each has one addition and no deletion.
      EXPECT_EQ(f->status, i == 0 ? "M" : "A");
      EXPECT_EQ(f->additions, 1u);
      EXPECT_EQ(f->deletions, 0u);
      EXPECT_NE(f->diff.find("+file " + std::to_string(i)), std::string::npos) << f->diff;
    }
    const auto* renamed = file(*d, path_for_page("new\xfe.txt"));
    EXPECT_EQ(renamed->status, "R");
    EXPECT_EQ(renamed->old_path, path_for_page("old\xfe.txt"));
    EXPECT_NE(renamed->diff.find("rename from"), std::string::npos) << renamed->diff;
    EXPECT_EQ(d->total_additions, names.size());
  }
  // Without a backslash beside it, the name's patch is cut out of the whole one.
  repo.commit("z\xfd.txt", "z\n", "one odd name");
  auto one = commit_details_on_target(process::LocalTarget{repo.path()}, "HEAD", 10000);
  ASSERT_TRUE(one.ok()) << one.error();
  ASSERT_EQ(one->files.size(), 1u);
  EXPECT_EQ(one->files[0].path, path_for_page("z\xfd.txt"));
  EXPECT_NE(one->files[0].diff.find("+z"), std::string::npos) << one->files[0].diff;
}

TEST(GitCommitDetails, HashesThatAreNoCommit) {
  Repo repo;
  repo.commit("a.txt", "1\n", "one");
  const process::WorkspaceTarget target = process::LocalTarget{repo.path()};
  const std::string written = repo.top() + "/written.txt";
  // The first value would make git write a file if it were taken as an option, the second is valid
  // hex that names no object, and the third is empty.
  for (const std::string& hash : std::vector<std::string>{"--output=" + written, "0123456789abcdef", ""}) {
    auto d = commit_details_on_target(target, hash, 10);
    ASSERT_FALSE(d.ok()) << hash;
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(d.error().rfind("fatal: ", 0), 0u) << d.error();
  }
  EXPECT_FALSE(std::filesystem::exists(written));
  EXPECT_TRUE(is_image_path("a/photo.JPEG"));
  EXPECT_TRUE(is_image_path("x.tiff"));
  // The ending needs its dot and must match as a whole, though in any letter case.
  EXPECT_FALSE(is_image_path("png"));
  EXPECT_FALSE(is_image_path("a.pngx"));
}

// The whole patch cut per file gives what git's own run for that file gives,
// for every kind of change; where a path could make git's run show more, the
// cut is refused.
TEST(GitCommitDetails, WholePatchCutPerFile) {
  Repo repo;
  repo.write("old name.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
  repo.write("same.txt", "a\nb\nc\n");
  repo.write("keep.txt", "k\n");
  repo.write("gone.txt", "g\n");
  repo.write("tc", "a\n");
  repo.write("mode.sh", "echo\n");
  repo.write("quote\"d.txt", "q\n");
  repo.write("tab\tname.txt", "t\n");
  repo.write("line\nfeed.txt", "n\n");
  repo.write("ü.txt", "u\n");
  repo.write("crlf.txt", "a\r\nb\r\n");
  repo.write("bin.dat", std::string("\0\1", 2));
  repo.write("d/deep.txt", "d\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "root"});
  repo.git({"mv", "old name.txt", "ü new.txt"});
  repo.write("ü new.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
  // A move without an edit gives a patch with rename lines but no hunk.
  repo.git({"mv", "same.txt", "d/same.txt"});
  // Without a final line feed the patch gains git's line about the missing newline.
  repo.write("keep.txt", "k\nl");
  repo.git({"rm", "-q", "gone.txt"});
  // A file that becomes a link is written by git as a deletion followed by a creation, so this one
  // path has two sections in the whole patch, and both must go to the same entry.
  fs::remove(repo.file("tc"));
  fs::create_symlink("keep.txt", repo.file("tc"));
  // Only the mode changes, so this section has no hunk either; the same goes for empty.txt below.
  fs::permissions(repo.file("mode.sh"), fs::perms::owner_exec, fs::perm_options::add);
  repo.write("quote\"d.txt", "q\nr\n");
  repo.write("tab\tname.txt", "t\nu\n");
  repo.write("line\nfeed.txt", "n\no\n");
  repo.write("ü.txt", "u\nv\n");
  repo.write("crlf.txt", "a\r\nB\r\n");
  repo.write("bin.dat", std::string("\0\2", 2));
  repo.write("empty.txt", "");
  repo.write("d/deep.txt", "d\ne\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "every kind"});
  const std::string id = repo.head();

  struct Listed {
    std::vector<CommitPatchFile> files;
    std::vector<std::string> own;  // git's run for each file
  };
  const auto listed = [&](const std::string& commit) {
    Listed l;
    // With -z the names come as raw bytes, each ended by a NUL, so tabs, quotes and line feeds in
    // them need no unquoting.
    const std::string names =
        repo.git({"diff-tree", "--no-commit-id", "--name-status", "-r", "-M", "--root", "-z", commit});
    std::vector<std::string> tokens;
    for (std::size_t at = 0, nul; (nul = names.find('\0', at)) != std::string::npos; at = nul + 1)
      tokens.push_back(names.substr(at, nul - at));
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      CommitPatchFile f;
      std::vector<std::string> args = {"show", "--format=", "-M", commit, "--"};
      // A rename's status carries a score, as in R100, so only its letter is compared. Two paths
      // follow it, the old one first, where other statuses have one.
      if (tokens[i][0] == 'R') {
        f.old_path = tokens[++i];
        // Given the new path alone, git would not see the old side and would show an added file
        // instead of a rename.
        args.push_back(*f.old_path);
      }
      f.path = tokens[++i];
      args.push_back(f.path);
      l.files.push_back(f);
      l.own.push_back(repo.git(args));
    }
    return l;
  };
  // The setting decides whether "ü" stands in the patch headers as it is or as quoted octal
  // escapes, and the cut must match either form to its path.
  for (const char* quote_path : {"true", "false"}) {
    repo.git({"config", "core.quotePath", quote_path});
    const Listed l = listed(id);
    // Thirteen files of the first commit, two of them moved, and empty.txt.
    ASSERT_EQ(l.files.size(), 14u);
    const auto cut = split_commit_patch(repo.git({"show", "--format=", "-M", id}), l.files);
    ASSERT_TRUE(cut) << "quotePath " << quote_path;
    EXPECT_EQ(*cut, l.own) << "quotePath " << quote_path;
    // The same through the command's one run of the whole commit.
    auto details = commit_details_on_target(process::LocalTarget{repo.path()}, id, 10000);
    ASSERT_TRUE(details.ok()) << details.error();
    ASSERT_EQ(details->files.size(), l.own.size());
    for (std::size_t i = 0; i < l.own.size(); ++i)
      EXPECT_EQ(details->files[i].diff, l.own[i]) << l.files[i].path;
  }

  // A folder where a file was, and names git reads as patterns or magic.
  fs::remove(repo.file("keep.txt"));
  // As a path argument keep.txt now also covers what lies below it, so git's run for the deleted
  // file shows the new inner file too. A cut by file could not give the same text.
  repo.write("keep.txt/inner.txt", "now a folder\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "folder"});
  repo.write("a*.txt", "star\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "pattern"});
  repo.write(":(top)x.txt", "magic\n");
  // Without the literal prefix git would read the start of the name as pathspec magic and look for
  // x.txt.
  repo.git({"add", "--", ":(literal):(top)x.txt"});
  repo.git({"commit", "-q", "-m", "magic"});
  for (const char* commit : {"HEAD~2", "HEAD~1", "HEAD"}) {
    const Listed l = listed(commit);
    EXPECT_FALSE(split_commit_patch(repo.git({"show", "--format=", "-M", commit}), l.files)) << commit;
  }
  // A refused cut must not fail the command: the details still hold, for each path, what git's run
  // for that path prints.
  auto details = commit_details_on_target(process::LocalTarget{repo.path()}, "HEAD~2", 10000);
  ASSERT_TRUE(details.ok()) << details.error();
  EXPECT_EQ(details->files.size(), 2u);
  for (const auto& f : details->files)
    EXPECT_EQ(f.diff, repo.git({"show", "--format=", "-M", "HEAD~2", "--", f.path}));
}

}  // namespace
}  // namespace quarrow::git
