// The git views over generated repositories made with `git fast-import`: of
// 200,000 and 82,000 commits with a commit-graph and of 82,000 without, each with
// long messages, tags, a 100-file commit and a changed work tree; and shaped
// as git's own history is (a merge in every five commits, annotated tags,
// six tags of tags, names beyond ASCII), without a commit graph as a plain
// clone leaves it, with one, and with a replaced commit, grafts and a log
// written in ISO-8859-1. Each view
// is timed in turns with the bare git commands that give the same
// information, run one after another in the same run.
// The searches race twice: in this program after others, and each as a fresh
// program's first search, in a process of its own as git's is.
// Arguments: the number of rounds (11), and a part of the names to race.
// QUARROW_BENCH_GIT_REPOS names a folder that keeps the repositories between
// runs: one built there before is used again, as building takes minutes.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bench_git.hpp"
#include "bench_pairs.hpp"
#include "bench_temp_dir.hpp"
#include "git/git_commit_details.hpp"
#include "git/git_file_diff.hpp"
#include "git/git_history.hpp"
#include "git/git_panel.hpp"
#include "git/history_orders.hpp"
#include "platform/freed_memory.hpp"
#include "process/child_process.hpp"
#include "process/input_run.hpp"

// Generous bounds: the benchmark's own helper runs end long before.
static const quarrow::process::RunBounds kBenchRun{quarrow::process::Deadline{std::chrono::minutes(10)},
                                                   quarrow::process::OutputCap{std::size_t{1} << 30}};

namespace fs = std::filesystem;
namespace qp = quarrow::process;
namespace qg = quarrow::git;

namespace {

std::string g_git;
// Named anew whenever the fixture changes, so a kept repository of an older one is built again.
constexpr const char* kBuiltMark = "quarrow-bench-built-2";

// How a history is shaped: one line of commits, or git's own shape, also
// with what changes how git reads it.
enum class Shape { line, merges, rewritten };

class Repository {
 public:
  Repository(std::string root, int commits, Shape shape = Shape::line)
      : root_(std::move(root)), commits_(commits), shape_(shape) {}

  bool build(bool commit_graph) {
    if (!git({"init", "-q", "-b", "main", "."})) return false;
    std::string stream;
    stream.reserve(static_cast<std::size_t>(commits_) * 700);
    const bool merges = shape_ != Shape::line;
    int main_tip = 0;  // the mark of main's last commit
    int topic_tip = 0;
    for (int i = 0; i < commits_; ++i) {
      const std::string n = std::to_string(i);
      // Some names beyond ASCII, as a real project's authors have.
      const std::string name =
          "Author " + std::to_string(i % 17) + (merges && i % 17 % 5 == 0 ? " \u00d8ster" : "");
      const std::string who = name + " <a" + std::to_string(i % 17) + "@example.com>";
      const std::string message =
          "Change " + n + " by the bench\n\nThis change adjusts value " + n + " in file f" +
          std::to_string(i % 1000) +
          ".txt of the generated tree.\nIts body is long, so the log carries about as much "
          "text per commit\nas the history of a real project does, a few hundred bytes.\n"
          // A line in Chinese, as a project whose messages are written in it has.
          "\u53d8\u66f4\u8bf4\u660e\uff1a\u7b2c" +
          std::to_string(i % 1000) + "\u53f7\u6587\u4ef6\n\nSigned-off-by: " + who + "\n";
      const std::string when = std::to_string(1600000000 + i) + " +0000";
      // In each five: two commits of a topic begun at main's tip, two on
      // main, and the topic's merge.
      const int step = i % 5;
      const bool topic = merges && step < 2;
      const bool merge = merges && step == 4;
      stream += std::string("commit refs/heads/") + (topic ? "topic" : "main") +
                "\nmark :" + std::to_string(i + 1) + "\nauthor " + who + " " + when +
                "\ncommitter Bench <bench@example.com> " + when + "\ndata " + std::to_string(message.size()) +
                "\n" + message + "\n";
      if (topic && step == 0 && main_tip > 0) stream += "from :" + std::to_string(main_tip) + "\n";
      if (merge && topic_tip > 0) stream += "merge :" + std::to_string(topic_tip) + "\n";
      (topic ? topic_tip : main_tip) = i + 1;
      const std::string text = "value " + n + "\n";
      stream += "M 100644 inline " + std::string(topic ? "topic" : "src") + "/f" + std::to_string(i % 1000) +
                ".txt\ndata " + std::to_string(text.size()) + "\n" + text + "\n";
      if (i % 1000 == 999 && merges)
        stream += "tag v" + n + "\nfrom :" + std::to_string(main_tip) +
                  "\ntagger Bench <bench@example.com> " + when + "\ndata 8\nrelease\n\n";
      else if (i % 1000 == 999)
        stream += "reset refs/tags/v" + n + "\nfrom :" + std::to_string(i + 1) + "\n\n";
    }
    stream += "commit refs/heads/main\ncommitter Bench <bench@example.com> 1700000000 +0000\ndata 5\nwide\n";
    for (int f = 0; f < 100; ++f) {
      std::string text;
      for (int line = 0; line < 20; ++line) text += "wide line " + std::to_string(line) + "\n";
      stream += "M 100644 inline wide/w" + std::to_string(f) + ".txt\ndata " + std::to_string(text.size()) +
                "\n" + text + "\n";
    }
    auto imported = qp::run_with_input(spec({"fast-import", "--quiet"}), stream, std::chrono::minutes(10), {},
                                       qp::KeptOutput{1 << 20, 1 << 20});
    if (!imported || imported->exit_code != 0) {
      std::fprintf(stderr, "fast-import failed: %s\n",
                   imported ? imported->stderr_bytes.c_str() : imported.error().c_str());
      return false;
    }
    if (!git({"reset", "-q", "--hard", "main"})) return false;
    // Six tags of tags, as git's own v1.0rc1 to v1.0rc6.
    for (int t = 1; merges && t <= 6; ++t)
      if (!git({"-c", "advice.nestedTag=false", "-c", "user.name=Bench", "-c", "user.email=bench@example.com",
                "tag", "-a", "-m", "candidate", "rc" + std::to_string(t),
                "v" + std::to_string(t * 1000 + 999)}))
        return false;
    if (shape_ == Shape::rewritten && !rewrite()) return false;
    if (commit_graph && !git({"commit-graph", "write", "--reachable"})) return false;
    auto head = output({"rev-parse", "HEAD"});
    if (!head) return false;
    wide_ = head->substr(0, 40);
    // A work tree in use: changed, staged and new files.
    for (int f = 0; f < 30; ++f)
      std::ofstream(fs::path(root_) / ("src/f" + std::to_string(f * 7) + ".txt"), std::ios::app)
          << "changed\n";
    for (int f = 0; f < 5; ++f)
      if (!git({"add", "--", "src/f" + std::to_string(f * 7) + ".txt"})) return false;
    for (int f = 0; f < 5; ++f)
      std::ofstream(fs::path(root_) / ("src/new" + std::to_string(f) + ".txt")) << "a\nb\n";
    return output({"status", "--porcelain"}).has_value();
  }

  // One commit replaced by a reworded one and one grafted onto its own
  // parent (which keeps the history's count), and a log in ISO-8859-1.
  bool rewrite() {
    // Each: the commit's id and its parents'.
    auto old = output({"rev-list", "--parents", "-n", "1", "main~100"});
    auto grafted = output({"rev-list", "--parents", "-n", "1", "main~200"});
    if (!old || !grafted || old->size() < 82) return false;
    const std::string id = old->substr(0, 40);
    std::vector<std::string> args = {"-c",          "user.name=Bench", "-c", "user.email=bench@example.com",
                                     "commit-tree", id + "^{tree}",    "-m", "Change reworded by the bench"};
    for (std::size_t at = 41; at + 40 <= old->size(); at += 41)
      args.insert(args.end(), {"-p", old->substr(at, 40)});
    auto reworded = output(args);
    if (!reworded || !git({"replace", id, reworded->substr(0, 40)})) return false;
    std::ofstream(fs::path(root_) / ".git" / "info" / "grafts") << *grafted;
    return git({"config", "advice.graftFileDeprecated", "false"}) &&
           git({"config", "i18n.logOutputEncoding", "ISO-8859-1"});
  }

  // A repository a run before built in full in the same place.
  bool reuse() {
    std::error_code error;
    if (!fs::exists(fs::path(root_) / ".git" / kBuiltMark, error)) return false;
    auto head = output({"rev-parse", "HEAD"});
    if (!head) return false;
    wide_ = head->substr(0, 40);
    return true;
  }
  void mark_built() const { std::ofstream(fs::path(root_) / ".git" / kBuiltMark) << "built\n"; }

  const std::string& root() const { return root_; }
  int commits() const { return commits_; }
  const std::string& wide() const { return wide_; }

  qp::LaunchSpec spec(std::vector<std::string> args) const {
    qp::LaunchSpec s;
    s.program = g_git;
    s.args = std::move(args);
    s.cwd = root_;
    return s;
  }
  std::optional<std::string> output(std::vector<std::string> args) const {
    auto ran = qp::run_to_completion(spec(std::move(args)), kBenchRun);
    if (!ran || ran->exit_code != 0) return std::nullopt;
    return std::move(ran->stdout_bytes);
  }
  bool git(std::vector<std::string> args) const { return output(std::move(args)).has_value(); }
  // The commands one after another, as someone at a terminal runs them.
  std::function<bool()> bare(std::vector<std::vector<std::string>> runs) const {
    return [this, runs] {
      for (const auto& args : runs)
        if (!git(args)) return false;
      return true;
    };
  }

 private:
  std::string root_;
  int commits_;
  Shape shape_;
  std::string wide_;
};

const std::string kFormat = qg::kGitHistoryFormat;
const std::vector<std::string> kLog = {"log", "--decorate=short", "--topo-order", "--date-order", kFormat};

std::vector<std::string> log_with(std::vector<std::string> options) {
  std::vector<std::string> args = kLog;
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

template <class F>
std::function<bool()> answers(F call) {
  return [call] {
    auto result = call();
    if (!result) return false;
    std::string json = quarrow::records::to_json_compact(*result);
    return !json.empty();
  };
}

// The next pages of one search, raced by themselves so that the other
// searches never push it out of the kept ones.
void race_next_pages(quarrow::bench::PairedRace& r, const Repository& repo, const std::string& label) {
  const qp::WorkspaceTarget target = qp::LocalTarget{repo.root()};
  auto page = std::make_shared<std::uint64_t>(0);
  r.add(label + "HistorySearchNextPage", answers([target, page] {
          *page = *page % 20 + 1;
          return qg::commit_history_on_target(target, std::nullopt, "author 5", *page * 100, 100,
                                              std::nullopt);
        }),
        label + "LogPage", repo.bare({log_with({"--max-count=100"})}));
  // A listed page after the first, against what the first costs: git's
  // first page and its count.
  auto listed = std::make_shared<std::uint64_t>(0);
  r.add(label + "HistoryNextPage", answers([target, listed] {
          *listed = *listed % 50 + 1;
          return qg::commit_history_on_target(target, std::nullopt, std::nullopt, *listed * 40, 40,
                                              std::nullopt);
        }),
        label + "FirstLogPageAndCount",
        repo.bare({log_with({"--max-count=40"}), {"rev-list", "--count", "HEAD"}}));
}

// This program, which runs one search by itself when asked (`kSearchOnce`).
std::string g_self;
constexpr const char* kSearchOnce = "--search-once";

// A search's first page as the history view asks for it.
bool first_page(const std::string& root, const std::string& query) {
  auto page = qg::commit_history_on_target(qp::LocalTarget{root}, std::nullopt, query, 0, 100, std::nullopt);
  return page && !quarrow::records::to_json_compact(*page).empty();
}

// How a race runs a search: here, with what earlier searches kept, or as a
// fresh program's first search, in a process of its own that keeps nothing,
// as each git command is.
using Search = std::function<bool(const std::string& root, const std::string& query)>;

const Search kWarm = first_page;
const Search kInNewProcess = [](const std::string& root, const std::string& query) {
  qp::LaunchSpec spec;
  spec.program = g_self;
  spec.args = {kSearchOnce, root, query};
  auto ran = qp::run_to_completion(spec, kBenchRun);
  return ran && ran->exit_code == 0;
};

// The searches, each against git's own, run by `search`.
void race_searches(quarrow::bench::PairedRace& r, const Repository& repo, const std::string& label,
                   const Search& search) {
  const std::string root = repo.root();
  // A new query every time (more than the kept searches), so none is cached.
  auto round = std::make_shared<int>(0);
  r.add(
      label + "HistorySearch",
      [root, round, search] { return search(root, "author " + std::to_string((*round)++ % 17)); },
      label + "WholeLog", repo.bare({kLog}));
  // One word, found in a tenth of a percent of the commits: git's own message
  // filter, which prints only what it finds, is the peer.
  auto word_round = std::make_shared<int>(0);
  r.add(
      label + "HistoryWordSearch",
      [root, word_round, search] {
        return search(root, "f" + std::to_string(100 + (*word_round)++ % 900) + ".txt");
      },
      label + "LogGrep", repo.bare({{"log", "-i", "-F", "--grep=f777.txt"}}));
  // A word in Chinese, found in a tenth of a percent of the commits, against
  // git's message filter given the same word.
  auto chinese_round = std::make_shared<int>(0);
  r.add(
      label + "HistoryChineseWordSearch",
      [root, chinese_round, search] {
        return search(root, "\u7b2c" + std::to_string(100 + (*chinese_round)++ % 900) + "\u53f7\u6587\u4ef6");
      },
      label + "LogGrepChinese", repo.bare({{"log", "-i", "-F", "--grep=\u7b2c777\u53f7\u6587\u4ef6"}}));
  // Several words, matched as one phrase over all the fields: git's own
  // filters on the message and on the author, each given the phrase, are the
  // peers. A query of a common phrase (a seventeenth of the commits) and of a
  // rare one (a single commit), in a new letter case every time, so none is
  // cached.
  for (const char* field : {"grep", "author"}) {
    // The two races, and the race against the whole log, never ask alike.
    auto phrase_round = std::make_shared<unsigned>(field[0] == 'a' ? 17 * 32 : 0);
    r.add(
        label + "HistoryPhraseSearchBy" + field,
        [root, phrase_round, search] {
          const unsigned n = (*phrase_round)++;
          std::string query = "author " + std::to_string(n % 17);
          for (std::size_t i = 0; i < 6; ++i)
            if ((n / 17 + 1) >> i & 1) query[i] = static_cast<char>(query[i] - 'a' + 'A');
          return search(root, query);
        },
        label + "Log" + field, repo.bare({{"log", "-i", "-F", std::string("--") + field + "=author 5"}}));
  }
  auto rare_round = std::make_shared<int>(0);
  r.add(
      label + "HistoryRarePhraseSearch",
      [root, rare_round, search, commits = repo.commits()] {
        return search(root, "value " + std::to_string((*rare_round)++ * 7919 % commits) + " in");
      },
      label + "LogGrepRarePhrase", repo.bare({{"log", "-i", "-F", "--grep=value 777 in"}}));
}

void race(quarrow::bench::PairedRace& r, const Repository& repo, const std::string& label) {
  const qp::WorkspaceTarget target = qp::LocalTarget{repo.root()};
  const std::vector<std::string> count = {"rev-list", "--count", "HEAD"};
  const std::uint64_t deep = static_cast<std::uint64_t>(repo.commits()) * 4 / 5;
  // A first page as the history is first opened, no order kept.
  r.add(label + "HistoryFirstPage", answers([target] {
          qg::history_orders().forget();
          return qg::commit_history_on_target(target, std::nullopt, std::nullopt, 0, 100, std::nullopt);
        }),
        label + "LogAndCount", repo.bare({log_with({"--max-count=100"}), count}));
  r.add(label + "HistoryDeepPage", answers([target, deep] {
          return qg::commit_history_on_target(target, std::nullopt, std::nullopt, deep, 100, std::nullopt);
        }),
        label + "SkippedLogAndCount",
        repo.bare({log_with({"--skip=" + std::to_string(deep), "--max-count=100"}), count}));
  race_searches(r, repo, label, kWarm);
  r.add(label + "CommitDetails",
        answers([target, &repo] { return qg::commit_details_on_target(target, repo.wide(), 10000); }),
        label + "ThreeShows",
        repo.bare({{"show", "--quiet",
                    "--format=%H%x1f%s%x1f%B%x1f%an%x1f%ae%x1f%cn%x1f%ce%x1f%at%x1f%ct%x1f%P", repo.wide()},
                   {"show", "--format=", "--numstat", "-M", "-z", repo.wide()},
                   {"show", "--format=", "-M", repo.wide()}}));
  r.add(label + "FileDiff", answers([target] { return qg::file_diff_on_target(target, "src/f7.txt"); }),
        label + "DiffHead", repo.bare({{"diff", "HEAD", "--", "src/f7.txt"}}));
  r.add(
      label + "Panel",
      [target] {
        auto panel = qg::parse_git_status(target);
        return panel.is_git_repo && !quarrow::records::to_json_compact(panel).empty();
      },
      label + "FourCommands",
      repo.bare({{"branch", "--show-current"},
                 {"status", "--porcelain", "-z"},
                 {"diff", "--cached", "--numstat", "--find-renames", "-z"},
                 {"diff", "--numstat", "--find-renames", "-z"}}));
}

}  // namespace

int main(int argc, char** argv) {
  // The allocator set as the program sets it: how large answers get their memory counts.
  quarrow::keep_little_freed_memory();
  if (argc == 4 && std::string_view(argv[1]) == kSearchOnce) return first_page(argv[2], argv[3]) ? 0 : 1;
  const auto found = quarrow::bench::bench_git();
  if (!found) return 1;
  g_git = *found;
  std::error_code error;
  g_self = fs::read_symlink("/proc/self/exe", error).string();
  if (g_self.empty()) return 1;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
  const char* kept = std::getenv("QUARROW_BENCH_GIT_REPOS");
  const bool keeps = kept && *kept;
  const auto temp = keeps ? std::nullopt : quarrow::bench::BenchTempDir::make();
  if (!temp && !keeps) return 1;
  const std::string dir = temp ? temp->path() : fs::absolute(kept).string();
  // The size of git's own history and of a larger one, with a commit graph
  // and without.
  struct Sized {
    std::string label;
    bool graph;
    std::unique_ptr<Repository> repo;
  };
  std::vector<Sized> repos;
  for (const auto& [label, commits, graph, shape] : {std::tuple{"Graph200k", 200000, true, Shape::line},
                                                     {"Graph82k", 82000, true, Shape::line},
                                                     {"Plain82k", 82000, false, Shape::line},
                                                     {"GitShaped82k", 82000, false, Shape::merges},
                                                     {"GitShapedGraph82k", 82000, true, Shape::merges},
                                                     {"GitRewritten82k", 82000, true, Shape::rewritten}})
    repos.push_back({label, graph, std::make_unique<Repository>(dir + "/" + label, commits, shape)});
  for (const auto& sized : repos) {
    const Repository& repo = *sized.repo;
    if (!temp && sized.repo->reuse()) {
      std::fprintf(stderr, "reusing %s\n", repo.root().c_str());
    } else {
      std::error_code error;
      fs::remove_all(repo.root(), error);
      fs::create_directories(repo.root());
      if (!sized.repo->build(sized.graph)) return 1;
      if (!temp) repo.mark_built();
    }
    auto page = qg::commit_history_on_target(qp::LocalTarget{repo.root()}, std::nullopt, std::nullopt, 0, 100,
                                             std::nullopt);
    auto details = qg::commit_details_on_target(qp::LocalTarget{repo.root()}, repo.wide(), 10000);
    auto panel = qg::parse_git_status(qp::LocalTarget{repo.root()});
    if (!page || page->total != static_cast<std::uint64_t>(repo.commits()) + 1 || !details ||
        details->files.size() != 100 || panel.staged_files.size() != 5 || panel.unstaged_files.size() != 30) {
      std::fprintf(stderr, "a repository is not what the bench expects\n");
      return 1;
    }
  }
  quarrow::bench::PairedRace r(argc > 2 ? argv[2] : "");
  for (const auto& sized : repos) race(r, *sized.repo, sized.label);
  if (!r.run(rounds)) return 1;
  // A fresh program's first search against git's: each a new process, so
  // nothing either kept from a run before counts. The files both read stay
  // in the page cache from the runs before (dropping it needs root).
  std::printf("Cold: each search in a process of its own, as git's command is; files in the page cache\n");
  quarrow::bench::PairedRace cold(argc > 2 ? argv[2] : "");
  for (const auto& sized : repos) race_searches(cold, *sized.repo, sized.label + "Cold", kInNewProcess);
  if (!cold.run(rounds)) return 1;
  // Each repository's next pages by themselves: more repositories than the
  // kept searches would push each other's out.
  for (const auto& sized : repos) {
    quarrow::bench::PairedRace next_pages(argc > 2 ? argv[2] : "");
    race_next_pages(next_pages, *sized.repo, sized.label);
    if (!next_pages.run(rounds)) return 1;
  }
  return 0;
}
