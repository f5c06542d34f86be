// The answers of the git views on fixed repositories, locally and through the
// loopback sshd, held against the answers recorded in fixtures/answers.txt:
// a faster way of computing a view must not change one byte of what it says.
// QUARROW_RECORD_GIT_ANSWERS=1 writes the file anew instead of comparing.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "git/git_commit_details.hpp"
#include "git/git_file_diff.hpp"
#include "git/git_fixture.hpp"
#include "git/git_history.hpp"
#include "git/git_log.hpp"
#include "git/git_panel.hpp"
#include "process/ssh_fixture.hpp"
#include "support/build_paths.hpp"

namespace quarrow::git {
namespace {

using quarrow_test::Repo;
using quarrow_test::ScopedEnv;

// The path lies in the source tree, so a recording run rewrites the fixture itself and not a copy
// beside the build.
const std::string kAnswers = quarrow_test::source_dir() + "/app/tests/git/fixtures/answers.txt";

// Just the exact value "1" turns recording on; an unset variable, an empty one, "0" or "true"
// leave the tests comparing.
bool recording() {
  const char* v = std::getenv("QUARROW_RECORD_GIT_ANSWERS");
  return v && std::string(v) == "1";
}

// One case on two lines, its name as a JSON string and its answer: the compact record, or "!" and the error
// as a JSON string; the folders of the run become <root> and <top>.
template <class T>
std::string answer_line(const Expected<T>& answer, const Repo& repo) {
  // No JSON text begins with "!", so a failure cannot pass for a record. dump() escapes line
  // breaks, which keeps an error of several lines on the single line the file format gives it.
  std::string line = answer ? records::to_json_compact(*answer) : "!" + nlohmann::json(answer.error()).dump();
  // The repository lies directly under top(), so its path has to be replaced first: with top
  // /tmp/q and path /tmp/q/repo, the other order would turn /tmp/q/repo/a into the top mark
  // followed by /repo/a, and the root mark would not appear. The inner loop ends because neither
  // mark contains the text searched for.
  for (const auto& [from, to] : {std::pair{repo.path(), std::string("<root>")}, {repo.top(), "<top>"}})
    for (std::size_t at; (at = line.find(from)) != std::string::npos;) line.replace(at, from.size(), to);
  // Digits after "snapshot-" vary between runs, so snapshot-17 and snapshot-18 must come out
  // alike. A snapshot the test passes in itself, such as "given", has no such digits and stays in
  // the answer unchanged.
  return std::regex_replace(line, std::regex("snapshot-[0-9]+"), "snapshot-<time>");
}

// Every commit made in the test has the same author and committer dates, so
// every id is the same in every run.
class FixedDates {
 public:
  FixedDates()
      : author_("GIT_AUTHOR_DATE", "1700000000 +0000"),
        committer_("GIT_COMMITTER_DATE", "1700000000 +0000") {}

 private:
  // A commit's id is a hash over both dates, so pinning just one of them would still give new ids
  // in each run.
  ScopedEnv author_, committer_;
};

// The tests of the suite share one server and one map of answers. Comparing, the map is loaded
// before the first test and then just read; recording, it starts empty, check_one fills it, and
// the file is written from it after the last test. A recording run therefore has to run the whole
// suite, since the file is replaced by the cases that ran.
class GitAnswers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Hundreds of views, each several ssh runs: one connection carries them all.
    server_ = std::make_unique<test::SshServer>(/*shared_connection=*/true);
    if (!recording()) {
      std::ifstream in(kAnswers);
      std::string name, line;
      // Names and answers alternate. A name with a line break in it, such as the diff of
      // "line\nfeed.txt", still takes one line because it is stored as JSON. A last name without
      // an answer line ends the loop and is dropped.
      while (std::getline(in, name) && std::getline(in, line))
        recorded_[nlohmann::json::parse(name).get<std::string>()] = line;
    }
  }
  static void TearDownTestSuite() {
    if (recording()) {
      std::ofstream out(kAnswers, std::ios::trunc);
      // The map is ordered by name, so the order of the tests does not show in the file and two
      // recordings differ just where an answer does.
      for (const auto& [name, line] : recorded_) out << nlohmann::json(name).dump() << "\n" << line << "\n";
    }
    server_.reset();
  }
  void SetUp() override {
    if (recording()) {
      // Without the sshd the new file would lack the "ssh" cases, and a later run that has the
      // server would find no recorded answer for them. A fatal failure in SetUp keeps the test
      // body from running.
      ASSERT_TRUE(over_ssh()) << "recording needs the sshd: " << server_->skip_reason;
    }
  }
  bool over_ssh() const { return server_->skip_reason.empty(); }
  process::WorkspaceTarget remote(const Repo& repo) const {
    return process::RemoteTarget{repo.path(), server_->key_login(server_->user)};
  }

  // Runs `view` on the local target and, when the sshd runs, on the SSH one.
  template <class F>
  void check(const Repo& repo, const std::string& name, F&& view, bool ssh = true) {
    // The two targets have different static types, LocalTarget and WorkspaceTarget, which is why
    // the callers pass generic lambdas. The prefix gives each target its own entry: an SSH answer
    // is held against the recorded SSH answer, not against the local one.
    check_one(repo, "local " + name, view(process::LocalTarget{repo.path()}));
    if (ssh && over_ssh()) check_one(repo, "ssh " + name, view(remote(repo)));
  }

  template <class T>
  void check_one(const Repo& repo, const std::string& name, const Expected<T>& answer) {
    const std::string line = answer_line(answer, repo);
    if (recording()) {
      // A repeated name would overwrite the first answer, and the file could then satisfy just one
      // of the two cases.
      EXPECT_FALSE(recorded_.count(name)) << "two cases named " << name;
      recorded_[name] = line;
      return;
    }
    const auto it = recorded_.find(name);
    // This has to be an ASSERT: it leaves the function before the end iterator is dereferenced
    // below.
    ASSERT_NE(it, recorded_.end()) << "no recorded answer for " << name;
    EXPECT_EQ(line, it->second) << name;
  }

  static std::unique_ptr<test::SshServer> server_;
  static std::map<std::string, std::string> recorded_;
  // Built with the fixture object, so the dates are in the environment before a test body makes
  // its first commit.
  FixedDates dates_;
};
std::unique_ptr<test::SshServer> GitAnswers::server_;
std::map<std::string, std::string> GitAnswers::recorded_;

// check_one deduces its record type from an Expected, but parse_git_status returns a bare value,
// and deduction does not look through conversions. This wrapper lets both kinds of view take the
// same way.
template <class T>
Expected<T> ok(T value) {
  return value;
}

// Every kind of change a work tree can hold, names of every sort included.
void fill_changes(const Repo& repo, const Repo& origin) {
  repo.write("gone.txt", "g\n");
  repo.write("old name.txt", "1\n2\n3\n4\n5\n");
  repo.write("both.txt", "a\n");
  repo.write("ü.txt", "u\n");
  repo.write("mixed.txt", "1\n");
  repo.write("wtgone.txt", "w\n");
  repo.write("md.txt", "m\n");
  repo.write("mode.sh", "echo\n");
  // Read as a pattern, this name also matches gX.txt. Both files are changed below, with different
  // text, so a diff that globbed the path would show the wrong lines too.
  repo.write("g*.txt", "star\n");
  repo.write("gX.txt", "x\n");
  repo.write("d/inner.txt", "i\n");
  repo.write("crlf.txt", "a\r\nb\r\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "base"});
  repo.git({"remote", "add", "origin", "file://" + origin.path()});
  // The push sets the upstream before the two commits that follow, so main ends up two commits
  // ahead of it.
  repo.git({"push", "-q", "-u", "origin", "main"});
  repo.commit("both.txt", "a\nb\n", "ahead");
  repo.commit("more.txt", "1\n", "");
  repo.write("both.txt", "a\nb\nc\n");
  // The new name contains the very arrow git prints between the two names of a rename, so
  // splitting at the first " -> " would cut it in the wrong place.
  repo.git({"mv", "old name.txt", "new -> name.txt"});
  repo.git({"rm", "-q", "gone.txt"});
  repo.write("ü.txt", "u\nv\n");
  repo.write("mixed.txt", "1\n2\n");
  repo.git({"add", "mixed.txt"});
  // The index now holds two lines and the work tree three, so this file is staged and changed
  // again at once. md.txt below is likewise staged, but then missing from the work tree.
  repo.write("mixed.txt", "1\n2\n3\n");
  std::filesystem::remove(repo.file("wtgone.txt"));
  repo.write("md.txt", "m\nn\n");
  repo.git({"add", "md.txt"});
  std::filesystem::remove(repo.file("md.txt"));
  ::chmod(repo.file("mode.sh").c_str(), 0755);
  repo.git({"add", "mode.sh"});
  repo.write("g*.txt", "star\nmore\n");
  repo.write("gX.txt", "x\ny\n");
  repo.write("crlf.txt", "a\r\nB\r\n");
  repo.write("staged.ts", "let a = 1;\n");
  repo.git({"add", "staged.ts"});
  repo.write("ita.txt", "later\n");
  // An intent-to-add entry: the path is in the index, its text is not.
  repo.git({"add", "-N", "ita.txt"});
  repo.write("line\nfeed.txt", "x\ny\n");
  // The length is passed because the text has a NUL in the middle; a plain C string would stop
  // after "a\n" and the file would not be binary.
  repo.write("zero.bin", std::string("a\n\0b\n", 5));
  repo.write(" a blank.txt", "1\n");
  repo.write("empty.txt", "");
  // Nothing in junkdir is tracked, so git can list it as one folder, while d holds a tracked file
  // and its new file is listed by itself.
  repo.write("junkdir/a.txt", "j\n");
  repo.write("junkdir/sub/b.txt", "k\n");
  repo.write("d/untracked.txt", "u\n");
  repo.write("../secret.txt", "outside\n");
  std::filesystem::create_symlink("../secret.txt", repo.file("link.txt"));
}

TEST_F(GitAnswers, WorkTreeViews) {
  Repo origin(true, "origin.git");
  Repo repo;
  fill_changes(repo, origin);
  check(repo, "panel", [](const auto& t) { return ok(parse_git_status(t)); });
  check(repo, "overview", [](const auto& t) { return git_overview_on_target(t); });

  std::vector<std::string> paths;
  for (const auto& c : parse_git_status(process::LocalTarget{repo.path()}).recent_changes)
    if (std::find(paths.begin(), paths.end(), c.path) == paths.end()) paths.push_back(c.path);
  // 13 tracked or added paths (the rename counts once, under its new name) and 7 untracked ones,
  // junkdir being a single entry. A new change in fill_changes moves this number.
  ASSERT_EQ(paths.size(), 20u);
  // Paths the panel does not list in this form: inside or below an untracked folder, the old side
  // of the rename, a tracked folder, a trailing blank, a way out of the root, an option.
  for (const std::string extra : {"MOD.txt", "junkdir", "junkdir/a.txt", "junkdir/sub/", "", "nope.txt",
                                  "old name.txt", "d", "./both.txt", "gX.txt ", "../secret.txt", "-p"})
    paths.push_back(extra);
  for (const auto& path : paths)
    check(repo, "diff [" + path + "]", [&](const auto& t) { return file_diff_on_target(t, path); });

  Repo none;
  std::filesystem::remove_all(none.file(".git"));
  check(none, "panel of no repository", [](const auto& t) { return ok(parse_git_status(t)); });
  check(none, "diff of no repository", [](const auto& t) { return file_diff_on_target(t, "a.txt"); });
  check(none, "history of no repository", [](const auto& t) {
    return commit_history_on_target(t, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  });
}

// 60 commits on main and a side branch merged back, tags, a second author.
void fill_history(const Repo& repo) {
  for (int i = 1; i <= 40; ++i)
    repo.commit("main.txt", std::to_string(i), "main change " + std::to_string(i));
  repo.git({"tag", "v1.0"});
  // The branch leaves main at "main change 35", so main and side each have commits the other
  // lacks.
  repo.git({"checkout", "-q", "-b", "side", "HEAD~5"});
  for (int i = 1; i <= 18; ++i)
    repo.commit("side.txt", std::to_string(i), "side change " + std::to_string(i));
  // The queries in the History test aim at this commit by author, mail, subject and body, partly
  // in another letter case.
  repo.git({"-c", "user.name=Grace Hopper", "-c", "user.email=findme@example.com", "commit", "-q",
            "--allow-empty", "-m", "Fix the Parser\n\nWith a body\nof two lines"});
  repo.git({"checkout", "-q", "main"});
  repo.git({"merge", "-q", "--no-ff", "-m", "Merge side", "side"});
  repo.commit("ü.txt", "ü", "Ünïcode subject");
  repo.git({"commit", "-q", "--allow-empty", "--allow-empty-message", "-m", ""});
  // Unlike v1.0, an annotated tag is an object of its own, and its ref has to be followed one step
  // further to reach the commit.
  repo.git({"tag", "-a", "-m", "annotated", "v2.0"});
}

TEST_F(GitAnswers, History) {
  Repo repo;
  fill_history(repo);
  using O = std::optional<std::uint64_t>;
  using S = std::optional<std::string>;
  struct Page {
    O offset, limit;
  };
  // fill_history makes 62 commits: 40 on main, 19 on side, the merge and two more. So offset 59
  // leaves 3 for a page of 5, 62 starts exactly at the end and 80 lies past it. A missing value
  // and 0 are separate cases.
  const Page pages[] = {
      {std::nullopt, std::nullopt}, {0, 15}, {20, 15}, {59, 5}, {62, 5}, {80, 10}, {0, 0}, {5, 0}, {0, 1}};
  auto name = [](const S& branch, const S& query, const Page& p, const S& snapshot) {
    // Quotes tell an empty string from a missing one: '' against -. Without them two different
    // cases would share a name.
    auto text = [](const S& s) { return s ? "'" + *s + "'" : std::string("-"); };
    auto number = [](const O& n) { return n ? std::to_string(*n) : std::string("-"); };
    return "history " + text(branch) + " " + text(query) + " " + number(p.offset) + " " + number(p.limit) +
           " " + text(snapshot);
  };
  auto history = [&](const S& branch, const S& query, const Page& p, const S& snapshot, bool ssh) {
    check(
        repo, name(branch, query, p, snapshot),
        [&](const auto& t) {
          return commit_history_on_target(t, branch, query, p.offset, p.limit, snapshot);
        },
        ssh);
  };
  // Three branches times nine pages; the nine of v1.0 run on the local target alone, which keeps
  // the number of ssh runs down.
  for (const S& branch : {S{}, S{"side"}, S{"v1.0"}})
    for (const Page& p : pages) history(branch, std::nullopt, p, std::nullopt, branch != "v1.0");
  for (const S& branch : {S{"main~3"}, S{"nothing"}, S{"HEAD"}, S{" side"}, S{""}, S{"--output=x"}})
    history(branch, std::nullopt, pages[0], std::nullopt, true);
  for (const S& snapshot : {S{"given"}, S{""}, S{" "}})
    history(std::nullopt, std::nullopt, pages[1], snapshot, true);

  // "side change 1" is part of ten subjects, 1 and 10 to 18; the same text with a blank at its end
  // is a case of its own.
  const S queries[] = {
      "GRACE",    "fix the parser", "findme",       "V1.0", "side change 1", "side change 1 ", "   ",
      "change",   "merge",          "HEAD -> main", "zzz",  "ünï",           "of two lines",   "",
      "tag: v2.0"};
  for (const S& query : queries) history(std::nullopt, query, pages[0], std::nullopt, true);
  for (const Page& p : pages) {
    // The page without an offset was already asked for "change" in the loop above and would be a
    // second case of the same name. An offset of 0 still counts as given, since the test is for
    // presence.
    if (p.offset) history(std::nullopt, S{"change"}, p, std::nullopt, false);
    history(S{"side"}, S{"side change 1"}, p, S{"s"}, false);
  }
  history(S{"side"}, S{"CHANGE"}, {3, 4}, std::nullopt, true);
  history(S{"nothing"}, S{"change"}, pages[0], std::nullopt, true);

  struct Push {
    const char* branch;
    O limit;
  };
  repo.git({"remote", "add", "origin", "file://" + repo.top() + "/none.git"});
  // The tracking ref is set by hand, as nothing is pushed. HEAD~30 follows first parents: "main
  // change 40" is HEAD~3, so this is "main change 13", and 49 of the 62 commits are not in it.
  repo.git({"update-ref", "refs/remotes/origin/main", "HEAD~30"});
  for (const Push& p :
       {Push{"origin/main", std::nullopt}, Push{"main", 3}, Push{"main", 0}, Push{"nowhere", 2}})
    check(
        repo, std::string("push preview ") + p.branch + " " + (p.limit ? std::to_string(*p.limit) : "-"),
        [&](const auto& t) { return push_preview_on_target(t, "origin", p.branch, p.limit); }, false);
}

// Commits with every kind of file change a commit can hold.
std::vector<std::string> fill_commits(const Repo& repo) {
  std::vector<std::string> commits;
  repo.write("old name.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
  repo.write("keep.txt", "k\n");
  repo.write("gone.txt", "g\n");
  // The second commit turns this file into a symbolic link, a change of type and not just of text.
  repo.write("tc", "a\n");
  repo.write("mode.sh", "echo\n");
  repo.write("a*.txt", "star\n");
  repo.write("ab.txt", "ab\n");
  repo.write("dirfile", "was a file\n");
  // A leading colon starts pathspec magic in git, so this name has to reach git as a literal path.
  repo.write(":colon.txt", "c\n");
  repo.write("quote\"d.txt", "q\n");
  repo.write("tab\tname.txt", "t\n");
  repo.write("ü.txt", "same\ntext\nhere\n");
  repo.write("empty.txt", "");
  repo.write("sub/deep/x.txt", "x\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "root"});
  commits.push_back(repo.head());

  // The rename comes with one added line; eight of nine lines stay, well above the half git asks
  // for by default to call it a rename. ü.txt below is renamed with no change of text.
  repo.git({"mv", "old name.txt", "ü new.txt"});
  repo.write("ü new.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
  repo.write("Logo.PNG", std::string("\x89PNG\0\1\2", 7));
  repo.write("keep.txt", "k\nl\n");
  repo.git({"rm", "-q", "gone.txt"});
  std::filesystem::remove(repo.file("tc"));
  std::filesystem::create_symlink("keep.txt", repo.file("tc"));
  ::chmod(repo.file("mode.sh").c_str(), 0755);
  repo.write("a*.txt", "star\nmore\n");
  repo.write("ab.txt", "ab\nmore\n");
  // The file has to go first, because a folder of the same name takes its place in the same
  // commit.
  std::filesystem::remove(repo.file("dirfile"));
  repo.write("dirfile/inner.txt", "now a folder\n");
  repo.write(":colon.txt", "c\nd\n");
  repo.write("quote\"d.txt", "q\nr\n");
  repo.write("tab\tname.txt", "t\nu\n");
  repo.git({"mv", "ü.txt", "u2.txt"});
  repo.write("empty.txt", "filled\n");
  repo.write("sub/deep/x.txt", "x\ny\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "Second\n\nWith a body"});
  commits.push_back(repo.head());

  repo.write("Logo.PNG", std::string("\x89PNG\0\3\4\5", 8));
  std::string long_text, crlf;
  for (int i = 0; i < 30; ++i) long_text += "line " + std::to_string(i) + "\n";
  for (int i = 0; i < 5; ++i) crlf += "row " + std::to_string(i) + "\r\n";
  repo.write("long.txt", long_text);
  repo.write("crlf.txt", crlf);
  repo.write("no-eol.txt", "last line");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "Third"});
  commits.push_back(repo.head());

  // side starts at the second commit, so the merge joins two lines that both moved on. The commit
  // on side itself is not returned: the five ids are root, Second, Third, the merge and the empty
  // one.
  repo.git({"checkout", "-q", "-b", "side", "HEAD~1"});
  repo.commit("side.txt", "s\n", "side");
  repo.git({"checkout", "-q", "main"});
  repo.git({"merge", "-q", "--no-ff", "-m", "Merge side", "side"});
  commits.push_back(repo.head());
  repo.git({"commit", "-q", "--allow-empty", "-m", "Empty"});
  commits.push_back(repo.head());
  return commits;
}

TEST_F(GitAnswers, CommitDetails) {
  Repo repo;
  const auto commits = fill_commits(repo);
  for (std::size_t i = 0; i < commits.size(); ++i)
    for (const std::uint32_t limit : {10000u, 3u, 0u})
      check(repo, "details " + std::to_string(i) + " " + std::to_string(limit),
            [&](const auto& t) { return commit_details_on_target(t, commits[i], limit); });
  // HEAD is the empty commit here, so HEAD~2 is "Third". The others are a branch, an option, and
  // names for which fill_commits makes no commit or tag.
  for (const std::string hash : {"HEAD", "HEAD~2", "side", "--output=x", "0123456789abcdef", "", "v9"})
    check(repo, "details [" + hash + "]",
          [&](const auto& t) { return commit_details_on_target(t, hash, 100); });
}

}  // namespace
}  // namespace quarrow::git
