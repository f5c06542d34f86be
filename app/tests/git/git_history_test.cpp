// The commit history and the push preview against real repositories.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "git/git_fixture.hpp"
#include "git/git_history.hpp"
#include "git/history_orders.hpp"
#include "git/history_search.hpp"
#include "process/input_run.hpp"
#include "process/utf8_text.hpp"
#include "records/record_kit.hpp"

namespace quarrow::git {
namespace {

using quarrow_test::Repo;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    out.emplace_back(rest.substr(0, lf));
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return out;
}

std::vector<std::string> shas(const std::vector<GitHistoryCommit>& commits) {
  std::vector<std::string> out;
  for (const auto& c : commits) out.push_back(c.sha);
  return out;
}

// 60 commits on main and a side branch merged back, tags, a second author.
class GitHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 40; ++i)
      repo_.commit("main.txt", std::to_string(i), "main change " + std::to_string(i));
    repo_.git({"tag", "v1.0"});
    repo_.git({"checkout", "-q", "-b", "side", "HEAD~5"});
    for (int i = 1; i <= 18; ++i)
      repo_.commit("side.txt", std::to_string(i), "side change " + std::to_string(i));
    repo_.git({"-c", "user.name=Grace Hopper", "-c", "user.email=findme@example.com", "commit", "-q",
               "--allow-empty", "-m", "Fix the Parser"});
    repo_.git({"checkout", "-q", "main"});
    repo_.git({"merge", "-q", "--no-ff", "-m", "Merge side", "side"});
  }
  Repo repo_;
};

TEST_F(GitHistory, PagesFollowGitsOrderAndSearch) {
  const auto target = local_target(repo_);
  const auto order = lines_of(repo_.git({"log", "--topo-order", "--date-order", "--format=%H"}));
  ASSERT_EQ(order.size(), 60u);

  auto first =
      commit_history_on_target(target, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->total, 60u);
  EXPECT_EQ(first->offset, 0u);
  EXPECT_EQ(first->limit, 100u);
  EXPECT_FALSE(first->has_more);
  EXPECT_EQ(shas(first->commits), order);
  EXPECT_EQ(first->snapshot_id, repo_.head());
  const GitHistoryCommit& merge = first->commits[0];
  EXPECT_EQ(merge.summary, "Merge side");
  EXPECT_EQ(merge.parents.size(), 2u);
  EXPECT_EQ(merge.refs, (std::vector<std::string>{"HEAD -> main"}));
  EXPECT_TRUE(first->commits.back().parents.empty());  // the root
  EXPECT_EQ(first->commits.back().summary, "main change 1");

  auto page = commit_history_on_target(target, std::nullopt, std::nullopt, 20, 15, "given");
  EXPECT_EQ(shas(page->commits), std::vector<std::string>(order.begin() + 20, order.begin() + 35));
  EXPECT_TRUE(page->has_more);
  EXPECT_EQ(page->snapshot_id, "given");
  auto none = commit_history_on_target(target, std::nullopt, std::nullopt, 0, 0, std::nullopt);
  EXPECT_TRUE(none->commits.empty());
  EXPECT_TRUE(none->has_more);
  EXPECT_EQ(none->limit, 0u);
  auto past = commit_history_on_target(target, std::nullopt, std::nullopt, 80, 10, std::nullopt);
  EXPECT_TRUE(past->commits.empty());
  EXPECT_FALSE(past->has_more);
  EXPECT_EQ(past->total, 60u);

  struct Query {
    const char* text;
    std::uint64_t total;
  };
  for (const Query& q : {Query{"GRACE", 1}, Query{"fix the parser", 1}, Query{"findme", 0}, Query{"V1.0", 1},
                         Query{"side change 1", 10}, Query{"side change 1 ", 1},
                         Query{"side change 18 side", 1}, Query{"   ", 60}}) {
    auto found =
        commit_history_on_target(target, std::nullopt, q.text, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(found->total, q.total) << "'" << q.text << "'";
  }

  auto side =
      commit_history_on_target(target, "side", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(side->total, 54u);
  EXPECT_EQ(side->commits[0].author, "Grace Hopper");
  EXPECT_EQ(side->commits[0].author_email, "findme@example.com");
}

TEST_F(GitHistory, PageValuesNeverBecomeOptions) {
  const auto target = local_target(repo_);
  const std::string file = repo_.top() + "/written.txt";
  for (const std::string& branch : std::vector<std::string>{"--output=" + file, "-n1", "nothing-here"}) {
    auto h = commit_history_on_target(target, branch, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(h.ok()) << h.error();
    EXPECT_EQ(h->total, 0u) << branch;
  }
  EXPECT_FALSE(std::filesystem::exists(file));

  Repo plain;
  std::filesystem::remove_all(plain.file(".git"));
  auto h = commit_history_on_target(local_target(plain), std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt);
  EXPECT_EQ(h->total, 0u);
  EXPECT_EQ(h->snapshot_id.rfind("snapshot-", 0), 0u) << h->snapshot_id;
}

// A search page as filtering the whole log gives it.
std::string filtered_log(const process::WorkspaceTarget& target, const std::string& query,
                         std::uint64_t offset, std::uint64_t limit,
                         const std::vector<std::string>& revisions = {}) {
  GitHistoryResponse h;
  h.offset = offset;
  h.limit = limit;
  h.snapshot_id = "s";
  const auto all = query_git_log(target, revisions, std::nullopt);
  for (const auto& c : *all) {
    if (!git_commit_matches_query(c, query)) continue;
    if (h.total >= offset && h.commits.size() < limit) h.commits.push_back(c);
    ++h.total;
  }
  h.has_more = offset + h.commits.size() < h.total;
  return records::to_json_compact(h);
}

// git picks a search's candidates by its own case folding and patterns; the
// matches are still those of filtering every record: letters that fold to
// ASCII only in Unicode, pattern characters, ids, refs that decorate a commit,
// an author git's mailmap renames, a replaced commit, a tag of a tag, a
// grafted commit, a log git writes in another encoding (where a Shift_JIS
// character's second byte is a letter), and queries that run from one field
// into the next or over the lines of a subject. Each search reads the commits
// as stored rather than walking the whole log.
TEST_F(GitHistory, GitsCandidatesMissNoMatch) {
  repo_.commit("k.txt", "1", "\u212Aelvin scale");
  repo_.git({"-c", "user.name=\u0130lker Yilmaz", "-c", "user.email=i@example.com", "commit", "-q",
             "--allow-empty", "-m", "Box\u0130 plain note"});
  repo_.commit("m.txt", "1", "a.b and k.c");
  repo_.commit("m.txt", "2", "axb and kxc");
  repo_.git({"branch", "feature-zeta", "HEAD~3"});
  repo_.git(
      {"commit", "-q", "--allow-empty", "--cleanup=verbatim", "-m", "\n\n  Lead  \t\nnext line  \n\nbody"});
  repo_.commit("w.txt", "1", "Wrap the\nlong subject\n\nThe body ends with Test");
  repo_.commit("j.txt", "1", "Qz\u30a2wq kana");
  repo_.commit("j.txt", "3", "na\u00efve caf\u00e9");
  repo_.commit("j.txt", "2", "\u65e5\u672c only in Unicode");
  repo_.write(".mailmap", "Admiral Hopper <findme@example.com> Grace Hopper <findme@example.com>\n");
  const std::string some_id = lines_of(repo_.git({"rev-parse", "HEAD~9"}))[0].substr(3, 9);
  // A query from the end of an id into the short id, and one from the short
  // id into the subject.
  const std::string ids = lines_of(repo_.git({"log", "-1", "--format=%H %h %s", "HEAD~9"}))[0];
  const auto target = local_target(repo_);
  // Without a commit graph git walks for each filter; with one, the filters
  // take slices of the order read from it; a replaced commit is decorated.
  const std::vector<std::string> states = {"walk",    "graph",  "replaced", "tag of a tag",
                                           "grafted", "latin1", "shift_jis"};
  for (std::size_t s = 0; s < states.size(); ++s) {
    const std::string& state = states[s];
    if (state == "graph") repo_.git({"commit-graph", "write", "--reachable"});
    if (state == "replaced") {
      const std::string old_id = lines_of(repo_.git({"rev-parse", ":/main change 17"}))[0];
      const std::string reworded = lines_of(repo_.git(
          {"commit-tree", old_id + "^{tree}", "-p", old_id + "~1", "-m", "main change 17 reworded"}))[0];
      repo_.git({"replace", old_id, reworded});
    }
    if (state == "tag of a tag") {
      repo_.git({"tag", "-a", "-m", "inner", "inner-tag", ":/main change 23"});
      repo_.git({"-c", "advice.nestedTag=false", "tag", "-a", "-m", "outer", "outer-tag", "inner-tag"});
      repo_.git({"tag", "-d", "inner-tag"});
    }
    if (state == "grafted") {
      // main change 30 loses its parent, side change 3 gains a second one.
      const auto id = [&](const char* message) { return lines_of(repo_.git({"rev-parse", message}))[0]; };
      repo_.write(".git/info/grafts", "# grafts\n" + id(":/main change 30") + "\n" + id(":/side change 3") +
                                          " " + id(":/side change 2") + " " + id(":/main change 2") + "\n");
    }
    if (state == "latin1") repo_.git({"config", "i18n.commitEncoding", "ISO-8859-1"});
    if (state == "shift_jis") repo_.git({"config", "i18n.logOutputEncoding", "SHIFT_JIS"});
    EXPECT_TRUE(search_history(target, std::nullopt, "change", 0, 10).read_objects) << state;
    for (const std::string& query : {std::string("kelvin"),
                                     std::string("KELVIN scale"),
                                     std::string("boxi"),
                                     std::string("lker yil"),
                                     std::string("a.b"),
                                     std::string("k.c"),
                                     std::string("Zeta"),
                                     std::string("feature-zeta"),
                                     some_id,
                                     std::string("parser grace"),
                                     std::string("tag"),
                                     std::string("v1.0"),
                                     std::string("change 1"),
                                     std::string("hopper"),
                                     std::string("grace"),
                                     std::string("the long"),
                                     std::string("subject wrap"),
                                     std::string("with test test"),
                                     std::string("author feature-zeta"),
                                     std::string("hopper side"),
                                     std::string("head -> main"),
                                     ids.substr(30, 14),
                                     ids.substr(41),
                                     std::string("replaced"),
                                     std::string(" change 2"),
                                     std::string("change  1"),
                                     std::string("reworded"),
                                     std::string("lead next line"),
                                     std::string("line  body"),
                                     std::string("outer-tag"),
                                     std::string("grafted"),
                                     std::string("awq"),
                                     std::string("na\u00efve"),
                                     std::string("only in unicode")}) {
      auto h = commit_history_on_target(target, std::nullopt, query, 0, 1000, "s");
      ASSERT_TRUE(h.ok()) << h.error();
      EXPECT_EQ(records::to_json_compact(*h), filtered_log(target, query, 0, 1000))
          << "'" << query << "' " << state;
      // The states in which a query finds something: a log in Latin-1 shows
      // its letters to the page as U+FFFD; Shift_JIS has no "\u00ef", so git
      // leaves that commit as stored.
      std::size_t from = 0;
      const bool unshown = query == "na\u00efve" && state == "latin1";
      if (query == "replaced" || query == "reworded") from = 2;
      if (query == "outer-tag") from = 3;
      if (query == "grafted") from = 4;
      if (query == "awq") from = 6;
      const bool never = query == "change  1" || query == "line  body";
      EXPECT_EQ(h->total > 0, !never && !unshown && s >= from) << "'" << query << "' " << state;
    }
  }
}

// Every page of a search, the ones read from the kept matches included, is
// what filtering the whole log gives, also after a new commit, a new tag and
// a HEAD that no longer names its branch change what the search matches.
TEST_F(GitHistory, KeptSearchesFollowTheRepository) {
  const auto target = local_target(repo_);
  const auto expected = [&](const std::string& query, std::uint64_t offset, std::uint64_t limit) {
    return filtered_log(target, query, offset, limit);
  };
  const auto pages = [&](const std::string& query) {
    for (const std::uint64_t offset : {0, 4, 8, 58, 70}) {
      auto h = commit_history_on_target(target, std::nullopt, query, offset, 4, "s");
      ASSERT_TRUE(h.ok()) << h.error();
      EXPECT_EQ(records::to_json_compact(*h), expected(query, offset, 4))
          << "'" << query << "' at " << offset;
    }
  };
  for (const char* query : {"change", "release", "-> main"}) pages(query);
  repo_.git({"checkout", "-q", "--detach"});
  pages("-> main");
  repo_.git({"checkout", "-q", "main"});
  repo_.git({"tag", "release-1", "HEAD~7"});
  pages("release");
  repo_.commit("main.txt", "later", "a later change");
  pages("change");
}

// The order a search lists is kept for the tip it was listed from: a new
// commit, a reset to an older one, another branch, a start other than HEAD
// and a shallow clone deepened under the same tip each get their own order.
TEST_F(GitHistory, KeptOrdersFollowTheTip) {
  const auto search = [](const process::WorkspaceTarget& target, const std::optional<std::string>& branch,
                         const std::string& query, const std::string& state) {
    auto h = commit_history_on_target(target, branch, query, 0, 1000, "s");
    EXPECT_TRUE(h.ok()) << h.error();
    if (!h.ok()) return GitHistoryResponse{};
    std::vector<std::string> revisions;
    if (branch) revisions.push_back(*branch);
    EXPECT_EQ(records::to_json_compact(*h), filtered_log(target, query, 0, 1000, revisions))
        << "'" << query << "' " << state;
    return std::move(*h);
  };
  const auto target = local_target(repo_);
  EXPECT_EQ(search(target, std::nullopt, "change", "first").total, 58u);
  const std::string tip = repo_.commit("main.txt", "new", "a new change");
  const auto moved = search(target, std::nullopt, "change", "after a commit");
  ASSERT_EQ(moved.total, 59u);
  EXPECT_EQ(moved.commits[0].sha, tip);
  search(target, std::nullopt, "side", "after a commit");
  repo_.git({"reset", "-q", "--hard", "HEAD~12"});
  EXPECT_EQ(search(target, std::nullopt, "change", "after a reset").total, 30u);
  repo_.git({"checkout", "-q", "side"});
  search(target, std::nullopt, "change", "on another branch");
  search(target, "main", "change", "from main on side");
  EXPECT_EQ(search(target, tip, "change", "from the first tip").total, 59u);

  const std::string clone = repo_.top() + "/shallow";
  quarrow_test::git_in(repo_.top(), {"clone", "-q", "--depth", "3", "file://" + repo_.path(), clone});
  const process::WorkspaceTarget shallow = process::LocalTarget{clone};
  const auto cut = search(shallow, std::nullopt, "change", "shallow");
  quarrow_test::git_in(clone, {"fetch", "-q", "--deepen", "10"});
  EXPECT_GT(search(shallow, std::nullopt, "change", "deepened").total, cut.total);

  // The shallow boundary lies in the clone's common folder, also for a linked
  // worktree of it and for a project that is one of its folders.
  const std::string linked = repo_.top() + "/linked";
  quarrow_test::git_in(clone, {"worktree", "add", "-q", "--detach", linked});
  std::filesystem::create_directories(clone + "/sub");
  const auto boundary = search(shallow, std::nullopt, "grafted", "shallow, its own folder");
  EXPECT_GT(boundary.total, 0u);
  for (const auto& [root, state] : {std::pair{linked, "a linked worktree"}, {clone + "/sub", "a subfolder"}})
    EXPECT_EQ(search(process::LocalTarget{root}, std::nullopt, "grafted", state).total, boundary.total)
        << state;
}

// Listed pages after the first read the order the first one kept: each page
// is the slice of git's own log, also after what changes that order (a new
// commit, a replacement, grafts, a reset).
TEST_F(GitHistory, ListedPagesFollowTheOrder) {
  const auto target = local_target(repo_);
  const auto id = [&](const char* message) { return lines_of(repo_.git({"rev-parse", message}))[0]; };
  const std::vector<std::string> states = {"first", "a commit", "replaced", "grafted", "reset"};
  for (const auto& state : states) {
    if (state == "a commit") repo_.commit("main.txt", "new", "a new change");
    if (state == "replaced")
      repo_.git({"replace", id(":/main change 30"),
                 lines_of(repo_.git({"commit-tree", id(":/main change 30") + "^{tree}", "-p",
                                     id(":/main change 12"), "-m", "main change 30 moved"}))[0]});
    if (state == "grafted") repo_.write(".git/info/grafts", id(":/side change 9") + "\n");
    if (state == "reset") repo_.git({"reset", "-q", "--hard", "HEAD~3"});
    const auto all = query_git_log(target, {}, std::nullopt);
    ASSERT_TRUE(all.ok()) << all.error();
    for (const std::uint64_t offset : {0, 10, 25, 50}) {
      auto h = commit_history_on_target(target, std::nullopt, std::nullopt, offset, 10, "s");
      ASSERT_TRUE(h.ok()) << h.error();
      const std::size_t from = std::min<std::size_t>(offset, all->size());
      const std::vector<GitHistoryCommit> expected(all->begin() + from,
                                                   all->begin() + std::min(all->size(), from + 10));
      EXPECT_EQ(h->total, all->size()) << state << " at " << offset;
      EXPECT_EQ(records::to_json_compact(h->commits), records::to_json_compact(expected))
          << state << " at " << offset;
    }
  }
}

// The commits of a fast-import stream, main checked out.
void fast_import(Repo& repo, const std::string& stream) {
  process::LaunchSpec import;
  import.program = "git";
  import.args = {"fast-import", "--quiet"};
  import.cwd = repo.path();
  auto imported = process::run_with_input(import, stream, std::chrono::minutes(2), {},
                                          process::KeptOutput{1 << 16, 1 << 16});
  ASSERT_TRUE(imported.ok()) << imported.error();
  ASSERT_EQ(imported->exit_code, 0) << imported->stderr_bytes;
  repo.git({"reset", "-q", "--hard", "main"});
}

// A history longer than one slice of the order: pages that begin and end in
// different slices, a page far down, a start other than HEAD, and a query
// every commit matches; without a commit graph, while the walk meets no merge
// and after it meets one far down, and with a graph.
TEST(GitHistorySlices, PagesAcrossSlicesAreTheWholeLogs) {
  for (const bool merges : {false, true}) {
    Repo repo;
    std::string stream;
    const auto commit = [&](const std::string& branch, int mark, int when, const std::string& message,
                            const std::string& author) {
      stream += "commit refs/heads/" + branch + "\nmark :" + std::to_string(mark) + "\nauthor " + author +
                " <a@x> " + std::to_string(1600000000 + when) + " +0000\ncommitter C <c@x> " +
                std::to_string(1600000000 + when) + " +0000\ndata " + std::to_string(message.size()) + "\n" +
                message + "\n";
    };
    for (int i = 0; i < 13000; ++i) {
      commit("main", i + 1, i, "change " + std::to_string(i) + "\n\nbody of " + std::to_string(i) + "\n",
             "Ann " + std::to_string(i % 7));
      if (merges && i == 9000) stream += "merge :20003\n\n";
      if (i % 2000 == 1999) stream += "reset refs/tags/t" + std::to_string(i) + "\nfrom refs/heads/main\n\n";
      // A side branch from far down, its dates older than where it starts (as a
      // wrong clock gives), merged back a few thousand commits later.
      if (merges && i == 5000) {
        for (int k = 0; k < 3; ++k) {
          if (k == 0) stream += "reset refs/heads/side\nfrom :5001\n\n";
          commit("side", 20001 + k, 100 + k, "side work " + std::to_string(k) + "\n", "Bo");
        }
      }
    }
    ASSERT_NO_FATAL_FAILURE(fast_import(repo, stream));
    ASSERT_EQ(repo.git({"rev-list", "--merges", "--count", "HEAD"}), merges ? "1\n" : "0\n");
    const auto target = local_target(repo);
    struct Page {
      const char* query;
      std::uint64_t offset;
      std::uint64_t limit;
    };
    for (const bool graph : {false, true}) {
      if (graph) repo.git({"commit-graph", "write", "--reachable"});
      for (const Page& p : {Page{"change 1", 0, 100000}, Page{"CHANGE 8", 300, 700}, Page{"of 4", 1100, 3},
                            Page{"t7999", 0, 10}, Page{"ann 3", 1250, 20}, Page{"e", 12490, 30},
                            Page{"e", 8990, 20}, Page{"side work", 0, 10}, Page{"o", 3990, 20}}) {
        auto h = commit_history_on_target(target, std::nullopt, p.query, p.offset, p.limit, "s");
        ASSERT_TRUE(h.ok()) << h.error();
        EXPECT_EQ(records::to_json_compact(*h), filtered_log(target, p.query, p.offset, p.limit))
            << "'" << p.query << "' at " << p.offset << (merges ? " merged" : " linear")
            << (graph ? " graph" : " walk");
      }
      auto older = commit_history_on_target(target, "t3999", "change 2", 0, 100000, "s");
      ASSERT_TRUE(older.ok()) << older.error();
      EXPECT_EQ(older->total, 1111u);  // 2, 20-29, 200-299, 2000-2999 of the first 4000
      EXPECT_EQ(older->commits.back().summary, "change 2");
    }
  }
}

// Without a commit graph a search reads every commit of the object store
// and finds the order itself: it is git's order wherever many commits share
// a second, a clock ran late, branches meet in octopus and criss-cross
// merges, or a merge names an ancestor of its first parent; pages listed from
// the order it kept are git's pages. A commit whose header git would read
// otherwise sends the search to git's walk.
TEST(GitHistoryOrder, AnOrderFoundFromTheStoredCommitsIsGits) {
  Repo repo;
  std::string stream;
  int mark = 0;
  // One commit on `branch` at second `when`, after `from` (a mark) or the branch's tip, merging `merges`.
  const auto commit = [&](const std::string& branch, int when, std::optional<int> from,
                          std::vector<int> merges = {}) {
    const std::string message = "change " + std::to_string(++mark) + " on " + branch + "\n";
    stream += "commit refs/heads/" + branch + "\nmark :" + std::to_string(mark) + "\nauthor A <a@x> " +
              std::to_string(1600000000 + when) + " +0100\ncommitter C <c@x> " +
              std::to_string(1600000000 + when) + " +0000\ndata " + std::to_string(message.size()) + "\n" +
              message;
    if (from) stream += "from :" + std::to_string(*from) + "\n";
    for (const int m : merges) stream += "merge :" + std::to_string(m) + "\n";
    stream += "\n";
    return mark;
  };
  int tip = 0;
  for (int i = 0; i < 30; ++i) tip = commit("main", i / 3, i == 0 ? std::nullopt : std::optional(tip));
  // Side lines of the same seconds, one of a clock that ran late.
  int a = 10, b = 12, late = 14;
  for (int i = 0; i < 9; ++i) {
    a = commit("a", 3 + i / 3, a);
    b = commit("b", 3 + i / 2, b);
    late = commit("late", -50 + i, late);
  }
  tip = commit("main", 10, tip, {a, b, late});  // an octopus
  // A criss-cross: each side merges the other's tip.
  int x = commit("x", 11, tip), y = commit("y", 11, tip);
  const int x2 = commit("x", 12, x, {y});
  const int y2 = commit("y", 12, y, {x});
  tip = commit("main", 12, x2, {y2});
  tip = commit("main", 13, tip, {a});  // its second parent is already an ancestor of its first
  for (int i = 0; i < 6; ++i) tip = commit("main", 13, tip);
  ASSERT_NO_FATAL_FAILURE(fast_import(repo, stream));
  const auto target = local_target(repo);

  for (const std::string start : {"main", "x", "a"}) {
    history_orders().forget();
    const std::string id = lines_of(repo.git({"rev-parse", start}))[0];
    const auto page = search_history(target, id, "change", 0, 1000);
    EXPECT_TRUE(page.order_from_store) << start;
    EXPECT_EQ(shas(page.commits), lines_of(repo.git({"rev-list", "--topo-order", "--date-order", start})))
        << start;
  }
  history_orders().forget();
  ASSERT_TRUE(search_history(target, std::nullopt, "on main", 0, 10).order_from_store);
  const auto all = query_git_log(target, {}, std::nullopt);
  ASSERT_TRUE(all.ok()) << all.error();
  for (const std::uint64_t offset : {10, 33, 60}) {
    auto h = commit_history_on_target(target, std::nullopt, std::nullopt, offset, 10, "s");
    ASSERT_TRUE(h.ok()) << h.error();
    const std::vector<GitHistoryCommit> expected(all->begin() + static_cast<std::ptrdiff_t>(offset),
                                                 all->begin() + static_cast<std::ptrdiff_t>(offset + 10));
    EXPECT_EQ(records::to_json_compact(h->commits), records::to_json_compact(expected)) << offset;
  }

  // A committer line git reads up to its first '>': the walk reads it.
  const std::string odd = repo.file("odd-commit");
  repo.write("odd-commit", "tree " + lines_of(repo.git({"rev-parse", "HEAD^{tree}"}))[0] + "\nparent " +
                               lines_of(repo.git({"rev-parse", "HEAD"}))[0] +
                               "\nauthor A <a@x> 1600000100 +0000\ncommitter C <c>x> 1600000100 +0000\n\n"
                               "change odd\n");
  const std::string made = lines_of(repo.git({"hash-object", "-t", "commit", "-w", "--literally", odd}))[0];
  repo.git({"update-ref", "refs/heads/main", made});
  history_orders().forget();
  const auto walked = search_history(target, std::nullopt, "change", 0, 1000);
  EXPECT_FALSE(walked.order_from_store);
  EXPECT_EQ(shas(walked.commits), lines_of(repo.git({"rev-list", "--topo-order", "--date-order", "HEAD"})));
}

// Each record's bytes are looked at before it is decoded: what they rule out
// must never match, whatever the letter case, the fields a query runs
// across, or letters that lower-case to ASCII only in Unicode.
TEST(GitHistoryMatcher, RecordBytesRuleOutOnlyWhatNeverMatches) {
  struct Case {
    const char* summary;
    const char* message;
    const char* author;
    const char* refs;
    const char* query;
    bool matches;
  };
  const Case cases[] = {
      {"Fix", "Fix the PaRsEr", "Ann", "", "parser", true},
      {"aaab", "aaab", "Ann", "", "aab", true},
      {"xAaB", "xAaB", "Ann", "", "ab", true},
      {"aXb Ab", "aXb Ab", "Ann", "", "ab", true},
      {"ab", "ab", "Ann", "", "abc", false},
      // Looked for by its rarest letter, wherever in the query and the text it is.
      {"s", "s", "Max Jazz", "", "max jazz", true},
      {"s", "s", "Jazz", "", "jazzy", false},
      {"Zoo", "Zoo", "Ann", "", "azoo", false},
      {"Quick fix", "Quick fix", "Ann", "", "QUICK F", true},
      {"ends", "the body ends \n", " Grace", "", "ends grace", true},
      {"ends", "the body ends", "Grace", "tag: v1", "grace tag: v", true},
      {"s", "s", "Grace", "HEAD -> main, tag: v1", "main tag", true},
      {"s", "s", "Grace", "", "grace ", true},
      {"s", "s", "Grace", "", "grace  ", false},
      {"Wrap the long", "Wrap the\nlong", "Ann", "", "the long", true},
      {"\u212Aelvin", "\u212Aelvin", "Ann", "", "kelvin", true},
      {"Box\u0130", "Box\u0130", "Ann", "", "boxi", true},
      {"\u00C4rger", "\u00C4rger", "Ann", "", "\u00E4RGER", true},
      {"a.b", "a.b", "Ann", "", "a[.]b", false},
      {"caf\xff", "caf\xff noted", "Ann", "", "caf noted", false},
      {"caf\xff", "caf\xff noted", "Ann", "", "noted ann", true},
      // Queries beyond ASCII: a caseless run is found as it is, letters with case in any case.
      {"修复解析器", "修复解析器的错误", "Ann", "", "解析器", true},
      {"修复 解析器", "修复 解析器", "Ann", "", "修复 解析", true},
      {"修复", "修复", "Ann", "", "解析器", false},
      {"Fix", "Fix", "王小明", "", "小明", true},
      {"修复", "修复", "Ann", "tag: 发布", "发布", true},
      {"CAFÉ Straße", "CAFÉ STRASSE", "Ann", "", "café", true},
      {"Café", "Café", "Ann", "", "cafè", false},
      {"\u212Aönig", "\u212Aönig", "Ann", "", "könig", true},
      {"Box\u0130 解", "Box\u0130 解", "Ann", "", "boxi\u0307 解", true},
      {"caf\xff 解析", "caf\xff 解析", "Ann", "", "解析", true},
      {"第777号文件", "第777号文件", "Ann", "", "第777号文件", true},
      {"第778号文件", "第778号文件", "Ann", "", "第777号文件", false},
  };
  for (const Case& c : cases) {
    const std::string record = std::string("0123456789\x1f") + "01234\x1f" + c.summary + "\x1f" + c.message +
                               "\x1f" + c.author + "\x1f" + "e@x\x1f" + "1\x1f\x1f" + c.refs;
    const auto commit = parse_git_history_record(process::decode_utf8_lossy(record));
    ASSERT_TRUE(commit);
    const HistoryMatcher matcher(c.query);
    EXPECT_EQ(matcher.matches(*commit), c.matches) << "'" << c.query << "' in " << record;
    if (c.matches) {
      EXPECT_TRUE(matcher.may_match_record(record)) << "'" << c.query << "' in " << record;
    }
  }
  EXPECT_FALSE(HistoryMatcher("author 5")
                   .may_match_record("abc\x1f"
                                     "ab\x1f"
                                     "s\x1f"
                                     "the author\x1f"
                                     "Ann 5\x1f"
                                     "e\x1f"
                                     "1\x1f\x1f"));
  // A query beyond ASCII rules records out by its bytes too: a caseless run
  // as it is, else its ASCII letters in either case.
  for (const char* query : {"解析器", "解析 器", "café", "修复#12"})
    EXPECT_FALSE(
        HistoryMatcher(query).may_match_record("abc\x1f"
                                               "ab\x1f"
                                               "修复\x1f"
                                               "the parser\x1f"
                                               "Ann\x1f"
                                               "e\x1f"
                                               "1\x1f\x1f"))
        << query;
  EXPECT_FALSE(
      HistoryMatcher("parser").may_match_record("abc\x1f"
                                                "ab\x1f"
                                                "s\x1f"
                                                "m\x1f"
                                                "Ann\x1f"
                                                "e\x1f"
                                                "1\x1f\x1f"));
}

TEST(GitPushPreview, WhatAPushWouldSend) {
  Repo origin(true, "origin.git");
  Repo repo;
  repo.commit("a.txt", "1", "base");
  repo.git({"remote", "add", "origin", "file://" + origin.path()});
  repo.git({"push", "-q", "-u", "origin", "main"});
  for (int i = 1; i <= 3; ++i) repo.commit("a.txt", std::to_string(i + 1), "ahead " + std::to_string(i));
  const auto target = local_target(repo);
  const auto expected = lines_of(repo.git({"log", "--format=%H", "origin/main..HEAD"}));

  for (const std::string branch : {"origin/main", "refs/remotes/origin/main", "main", " main "}) {
    auto p = push_preview_on_target(target, " origin ", branch, std::nullopt);
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->target_ref, "refs/remotes/origin/main") << branch;
    EXPECT_EQ(p->target_branch, "main");
    EXPECT_EQ(p->target_remote, "origin");
    EXPECT_EQ(p->source_branch, "main");
    EXPECT_TRUE(p->target_found);
    EXPECT_EQ(shas(p->commits), expected);
    EXPECT_FALSE(p->has_more);
  }
  EXPECT_FALSE(push_preview_on_target(target, "origin", "main", 3)->has_more);
  auto cut = push_preview_on_target(target, "origin", "main", 2);
  EXPECT_TRUE(cut->has_more);
  EXPECT_EQ(cut->commits.size(), 2u);
  EXPECT_EQ(push_preview_on_target(target, "origin", "main", 0)->commits.size(), 1u);
  EXPECT_EQ(push_preview_on_target(target, "origin", "main", 1000)->commits.size(), 3u);

  auto missing = push_preview_on_target(target, "origin", "nowhere", std::nullopt);
  EXPECT_FALSE(missing->target_found);
  EXPECT_EQ(missing->commits.size(), 4u);  // all of HEAD's history

  struct Refusal {
    const char* remote;
    const char* branch;
    const char* error;
  };
  for (const auto& r : {Refusal{" ", "main", "Remote is required for push preview."},
                        Refusal{"origin", "origin/", "Target branch is required for push preview."},
                        Refusal{"--upload-pack=x", "main", "Remote must not begin with \"-\"."},
                        Refusal{"origin", "--output=x", "Branch must not begin with \"-\"."}}) {
    auto p = push_preview_on_target(target, r.remote, r.branch, std::nullopt);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error(), r.error);
  }

  repo.git({"checkout", "-q", "--detach"});
  EXPECT_EQ(push_preview_on_target(target, "origin", "main", std::nullopt)->source_branch, "HEAD");
}

TEST(GitHistoryRecords, RecordFields) {
  const std::string record =
      "abc\x1f"
      "ab\x1f"
      "Subject\x1f"
      "Subject\n\nBody\n\x1f"
      "Ada\x1f"
      "ada@x\x1f"
      "+12\x1f"
      "p1  p2\x1f"
      "HEAD -> main, tag: v1, origin/main";
  auto c = parse_git_history_record("\n" + record);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->message, "Subject\n\nBody");
  EXPECT_EQ(c->timestamp, 12);
  EXPECT_EQ(c->parents, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(c->refs, (std::vector<std::string>{"HEAD -> main", "tag: v1", "origin/main"}));
  EXPECT_EQ(parse_git_history_record("abc\x1f"
                                     "ab\x1f"
                                     "s\x1f"
                                     "m\x1f"
                                     "a\x1f"
                                     "e\x1f"
                                     "soon\x1f"
                                     "\x1f")
                ->timestamp,
            0);
  EXPECT_FALSE(
      parse_git_history_record("abc\x1f"
                               "ab\x1f"
                               "s\x1f"
                               "m\x1f"
                               "a\x1f"
                               "e\x1f"
                               "1\x1f"));
  EXPECT_FALSE(
      parse_git_history_record(" \x1f"
                               "ab\x1f"
                               "s\x1f"
                               "m\x1f"
                               "a\x1f"
                               "e\x1f"
                               "1\x1f"
                               "\x1f"));
  EXPECT_FALSE(parse_git_history_record(" \n "));
}

}  // namespace
}  // namespace quarrow::git
