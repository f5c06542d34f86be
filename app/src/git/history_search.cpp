#include "git/history_search.hpp"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <unordered_set>

#include "git/git_history.hpp"
#include "git/git_runner.hpp"
#include "git/git_text.hpp"
#include "platform/poison_mutex.hpp"
#include "process/utf8_text.hpp"
#include "records/case_mapping.hpp"

namespace quarrow::git {

namespace {

constexpr std::size_t kKeptSearches = 4;
// A cached slice goes to git as arguments; a larger page is searched again.
constexpr std::uint64_t kLargestCachedSlice = 1000;
constexpr std::uint64_t kLargestGitCount = 0x7fffffff;
// The fewest commits git's filters are given to one run.
constexpr std::size_t kIdsPerFilterSlice = 10000;

std::vector<std::string> log_args(const std::optional<std::string>& revision,
                                  std::vector<std::string> options = {}) {
  std::vector<std::string> args = {"log", "--decorate=short", "--topo-order", "--date-order",
                                   kGitHistoryFormat};
  args.insert(args.end(), options.begin(), options.end());
  if (revision) {
    args.push_back("--end-of-options");
    args.push_back(*revision);
  }
  return args;
}

std::vector<std::string> rev_list_count_args(const std::optional<std::string>& revision) {
  if (revision) return {"rev-list", "--count", "--end-of-options", *revision};
  return {"rev-list", "--count", "HEAD"};
}

// git's log cut at the record separators as it arrives; each record is
// decoded by itself, which gives what decoding the whole output would, as
// the separator never falls inside a character.
class RecordSplitter {
 public:
  explicit RecordSplitter(std::function<void(std::optional<GitHistoryCommit>)> on_record)
      : on_record_(std::move(on_record)) {}
  void feed(std::string_view piece) {
    std::size_t searched = pending_.size();
    pending_.append(piece);
    std::size_t start = 0;
    for (std::size_t at; (at = pending_.find('\x1e', searched)) != std::string::npos; searched = start) {
      emit(std::string_view(pending_).substr(start, at - start));
      start = at + 1;
    }
    pending_.erase(0, start);
  }
  // The piece after the last separator counts, as an empty one does.
  void finish() { emit(pending_); }

 private:
  void emit(std::string_view bytes) {
    on_record_(parse_git_history_record(process::decode_utf8_lossy(bytes)));
  }
  std::function<void(std::optional<GitHistoryCommit>)> on_record_;
  std::string pending_;
};

std::vector<GitHistoryCommit> parse_records(std::string_view output) {
  std::vector<GitHistoryCommit> commits;
  for (const auto record : split_fields(output, '\x1e'))
    if (auto c = parse_git_history_record(record)) commits.push_back(std::move(*c));
  return commits;
}

// The first line of a successful run.
std::optional<std::string> first_line(const Expected<process::TargetRunOutput>& ran) {
  if (!ran || !ran->success) return std::nullopt;
  std::string line = trim_text(std::string_view(ran->stdout_text).substr(0, ran->stdout_text.find('\n')));
  if (line.empty()) return std::nullopt;
  return line;
}

// The matching ids of the last few searches, newest first. Each is keyed by
// all a search's answer depends on: the folder, the start of the history,
// every ref that can decorate a commit (HEAD's own name included) and the
// query.
class SearchCache {
 public:
  using Ids = std::shared_ptr<const std::vector<std::string>>;

  Ids find(const std::string& key) {
    auto entries = entries_.lock();
    if (!entries) return nullptr;
    for (auto it = (*entries)->begin(); it != (*entries)->end(); ++it) {
      if (it->key != key) continue;
      auto found = *it;
      (*entries)->erase(it);
      (*entries)->push_front(found);
      return found.ids;
    }
    return nullptr;
  }

  void keep(std::string key, std::vector<std::string> ids) {
    auto entries = entries_.lock();
    if (!entries) return;
    std::erase_if(**entries, [&](const Entry& e) { return e.key == key; });
    (*entries)->push_front(
        {std::move(key), std::make_shared<const std::vector<std::string>>(std::move(ids))});
    if ((*entries)->size() > kKeptSearches) (*entries)->pop_back();
  }

 private:
  struct Entry {
    std::string key;
    Ids ids;
  };
  PoisonMutex<std::deque<Entry>> entries_;
};

SearchCache& search_cache() {
  static SearchCache cache;
  return cache;
}

// The commits of `ids` in that order, read from git; nothing unless git gives
// exactly those.
std::optional<std::vector<GitHistoryCommit>> read_commits(const process::WorkspaceTarget& target,
                                                          const std::vector<std::string>& ids,
                                                          std::size_t from, std::size_t to) {
  if (from == to) return std::vector<GitHistoryCommit>{};  // without ids git would list HEAD
  std::vector<std::string> args = {"log", "--no-walk=unsorted", "--decorate=short", kGitHistoryFormat,
                                   "--end-of-options"};
  args.insert(args.end(), ids.begin() + static_cast<std::ptrdiff_t>(from),
              ids.begin() + static_cast<std::ptrdiff_t>(to));
  auto out = capture_git_on_target(target, args);
  if (!out) return std::nullopt;
  auto commits = parse_records(*out);
  if (commits.size() != to - from) return std::nullopt;
  for (std::size_t i = 0; i < commits.size(); ++i)
    if (commits[i].sha != ids[from + i]) return std::nullopt;
  return commits;
}

// The query lower-cased, when git can be asked for a superset of the commits
// it matches: ASCII with no control character. The lower-cased text of a
// commit holds such a query only where the commit's own text holds it in
// ASCII letters of either case, or in the two letters whose lower case is
// ASCII (word_pattern).
std::optional<std::string> git_filter_text(std::string_view query) {
  if (trim_text(query).empty()) return std::nullopt;
  std::string lowered;
  for (const char c : query) {
    if (static_cast<unsigned char>(c) >= 0x7f || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    lowered += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return lowered;
}

// git's options that pick the commits with a message line that holds `text`
// in any case. Two characters lower-case to an ASCII letter: the Kelvin sign
// to "k" and the capital I with a dot above to "i" and a dot; a text with
// either letter is asked for as an extended pattern that allows them.
std::vector<std::string> text_pattern_options(const std::string& text) {
  if (text.find_first_of("ki") == std::string::npos) return {"--regexp-ignore-case", "--fixed-strings"};
  return {"--regexp-ignore-case", "--extended-regexp"};
}

std::string text_pattern(const std::string& text) {
  if (text.find_first_of("ki") == std::string::npos) return text;
  std::string pattern;
  for (const char c : text) {
    if (c == 'k') {
      pattern += "(k|\xe2\x84\xaa)";
    } else if (c == 'i') {
      pattern += "(i|\xc4\xb0)";
    } else {
      if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) pattern += '\\';
      pattern += c;
    }
  }
  return pattern;
}

// Every field a search looks at but the message, as the history's records
// give them: the message, e-mail, time and parents are left empty.
constexpr const char* kBesideMessageFormat =
    "--pretty=format:%H%x1f%h%x1f%s%x1f%x1f%an%x1f%x1f%x1f%x1f%D%x1e";

// Whether the repository keeps a commit graph, from which git reads the
// history's order without opening a commit.
bool has_commit_graph(const std::string& root) {
  std::error_code error;
  const std::filesystem::path objects = std::filesystem::path(root) / ".git" / "objects" / "info";
  return std::filesystem::exists(objects / "commit-graph", error) ||
         std::filesystem::exists(objects / "commit-graphs" / "commit-graph-chain", error);
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  for (const auto line : split_fields(text, '\n'))
    if (!line.empty()) lines.emplace_back(line);
  return lines;
}

// The ids, in history order, of the commits that may match `text`: git says
// a line of the message holds it, or the fields beside the message may
// (HistoryMatcher::may_match_beside_message). Nothing when a run fails.
std::optional<std::vector<std::string>> candidate_ids(const process::WorkspaceTarget& target,
                                                      const std::optional<std::string>& revision,
                                                      const std::string& text,
                                                      const HistoryMatcher& matcher) {
  std::vector<std::string> by_message = text_pattern_options(text);
  by_message.push_back("--grep=" + text_pattern(text));
  std::vector<std::string> order_args = {"rev-list", "--topo-order", "--date-order"};
  if (revision) {
    order_args.push_back("--end-of-options");
    order_args.push_back(*revision);
  } else {
    order_args.push_back("HEAD");
  }
  // Runs in pairs: the ids git's filter picks, then the fields beside the
  // message of the same commits.
  std::vector<std::vector<std::string>> runs;
  std::vector<std::string> inputs;
  std::size_t commits = 0;
  if (has_commit_graph(std::get<process::LocalTarget>(target).root)) {
    // The order is cheap to read from the graph: both runs then take
    // slices of it at once, each slice read from standard input.
    const auto order = run_git_output(target, order_args);
    if (!order || !order->success) return std::nullopt;
    const auto all = lines_of(order->stdout_text);
    commits = all.size();
    const std::size_t slices = std::clamp<std::size_t>(all.size() / kIdsPerFilterSlice, 1,
                                                       std::max(1u, std::thread::hardware_concurrency()));
    for (std::size_t s = 0; s < slices; ++s) {
      std::string input;
      for (std::size_t i = all.size() * s / slices; i < all.size() * (s + 1) / slices; ++i)
        input += all[i] + "\n";
      std::vector<std::string> filter = {"log", "--no-walk=unsorted", "--stdin", "--format=%H"};
      filter.insert(filter.end(), by_message.begin(), by_message.end());
      runs.push_back(std::move(filter));
      runs.push_back({"log", "--no-walk=unsorted", "--stdin", "--decorate=short", kBesideMessageFormat});
      inputs.push_back(input);
      inputs.push_back(std::move(input));
    }
  } else {
    // Without a graph the order costs a walk as long as the filter's: the
    // two walk at once, and the second gives the order.
    std::vector<std::string> filter = {"log", "--topo-order", "--date-order", "--format=%H"};
    filter.insert(filter.end(), by_message.begin(), by_message.end());
    std::vector<std::string> beside = {"log", "--topo-order", "--date-order", "--decorate=short",
                                       kBesideMessageFormat};
    for (auto* args : {&filter, &beside}) args->insert(args->end(), order_args.begin() + 3, order_args.end());
    runs = {std::move(filter), std::move(beside)};
  }
  const auto ran = run_git_outputs(target, runs, inputs);
  for (const auto& run : ran)
    if (!run || !run->success) return std::nullopt;
  std::unordered_set<std::string> picked;
  for (std::size_t i = 0; i < ran.size(); i += 2)
    for (auto& id : lines_of(ran[i]->stdout_text)) picked.insert(std::move(id));
  std::vector<std::string> ids;
  std::size_t seen = 0;
  for (std::size_t i = 1; i < ran.size(); i += 2) {
    for (auto& commit : parse_records(ran[i]->stdout_text)) {
      ++seen;
      if (picked.contains(commit.sha) || matcher.may_match_beside_message(commit))
        ids.push_back(std::move(commit.sha));
    }
  }
  // Each slice lists its own commits exactly; a walk gives the order itself.
  if (commits != 0 && seen != commits) return std::nullopt;
  return ids;
}

// The records of `ids` in that order, a few thousand to a run, the runs at
// once; nothing unless git gives exactly those.
std::optional<std::vector<GitHistoryCommit>> read_many_commits(const process::WorkspaceTarget& target,
                                                               const std::vector<std::string>& ids) {
  constexpr std::size_t kIdsPerRun = 2000;
  std::vector<std::vector<std::string>> runs;
  for (std::size_t from = 0; from < ids.size(); from += kIdsPerRun) {
    std::vector<std::string> args = {"log", "--no-walk=unsorted", "--decorate=short", kGitHistoryFormat,
                                     "--end-of-options"};
    const std::size_t to = std::min(ids.size(), from + kIdsPerRun);
    args.insert(args.end(), ids.begin() + static_cast<std::ptrdiff_t>(from),
                ids.begin() + static_cast<std::ptrdiff_t>(to));
    runs.push_back(std::move(args));
  }
  std::vector<GitHistoryCommit> commits;
  commits.reserve(ids.size());
  for (const auto& run : run_git_outputs(target, runs)) {
    if (!run || !run->success) return std::nullopt;
    for (auto& c : parse_records(run->stdout_text)) commits.push_back(std::move(c));
  }
  if (commits.size() != ids.size()) return std::nullopt;
  for (std::size_t i = 0; i < commits.size(); ++i)
    if (commits[i].sha != ids[i]) return std::nullopt;
  return commits;
}

}  // namespace

HistoryMatcher::HistoryMatcher(std::string_view query)
    : every_(trim_text(query).empty()),
      lowered_(records::to_unicode_case(query, records::UnicodeCase::Lower)) {}

bool HistoryMatcher::matches(const GitHistoryCommit& commit) const {
  if (every_) return true;
  std::string text;
  text.reserve(commit.sha.size() + commit.short_sha.size() + commit.summary.size() + commit.message.size() +
               commit.author.size() + 8);
  for (const std::string* part :
       {&commit.sha, &commit.short_sha, &commit.summary, &commit.message, &commit.author}) {
    text += *part;
    text += ' ';
  }
  for (std::size_t i = 0; i < commit.refs.size(); ++i) {
    if (i > 0) text += ' ';
    text += commit.refs[i];
  }
  return records::to_unicode_case(text, records::UnicodeCase::Lower).find(lowered_) != std::string::npos;
}

bool HistoryMatcher::may_match_beside_message(const GitHistoryCommit& commit) const {
  if (every_) return true;
  // The searched text is `before`, a space, the message, a space and `after`.
  std::string before = commit.sha + ' ' + commit.short_sha + ' ' + commit.summary;
  std::string after = commit.author + ' ';
  for (std::size_t i = 0; i < commit.refs.size(); ++i) {
    if (i > 0) after += ' ';
    after += commit.refs[i];
  }
  before = records::to_unicode_case(before, records::UnicodeCase::Lower);
  after = records::to_unicode_case(after, records::UnicodeCase::Lower);
  const std::string_view query = lowered_;
  if (before.find(query) != std::string::npos || after.find(query) != std::string::npos) return true;
  // A match that crosses a side's edge does so at one of the query's spaces.
  for (std::size_t at = query.find(' '); at != std::string_view::npos; at = query.find(' ', at + 1))
    if (std::string_view(before).ends_with(query.substr(0, at)) ||
        std::string_view(after).starts_with(query.substr(at + 1)))
      return true;
  return false;
}

HistoryPage list_history(const process::WorkspaceTarget& target, const std::optional<std::string>& revision,
                         std::uint64_t offset, std::uint64_t limit) {
  std::vector<std::vector<std::string>> runs = {rev_list_count_args(revision), {"rev-parse", "HEAD"}};
  // git reads both counts as ints; no history comes near the largest.
  const bool listed = limit > 0 && offset < kLargestGitCount;
  if (listed) {
    std::vector<std::string> options = {"--skip=" + std::to_string(offset)};
    if (limit < kLargestGitCount) options.push_back("--max-count=" + std::to_string(limit));
    runs.push_back(log_args(revision, options));
  }
  const auto outputs = run_git_outputs(target, runs);
  HistoryPage page;
  page.head = first_line(outputs[1]);
  if (const auto count = first_line(outputs[0])) page.total = unsigned_or_zero<std::uint64_t>(*count);
  if (page.total > 0 && listed && outputs[2] && outputs[2]->success)
    page.commits = parse_records(outputs[2]->stdout_text);
  return page;
}

HistoryPage search_history(const process::WorkspaceTarget& target, const std::optional<std::string>& revision,
                           std::string_view query, std::uint64_t offset, std::uint64_t limit) {
  const auto state =
      run_git_outputs(target, {{"rev-parse", "HEAD", "--symbolic-full-name", "HEAD"},
                               {"for-each-ref", "--format=%(objectname) %(refname) %(symref)"}});
  HistoryPage page;
  page.head = first_line(state[0]);
  std::string key;
  const auto* local = std::get_if<process::LocalTarget>(&target);
  const std::optional<std::string> start = revision ? revision : page.head;
  if (local && start && page.head && state[1] && state[1]->success) {
    key = local->root + '\0' + *start + '\0' + state[0]->stdout_text + '\0' + state[1]->stdout_text + '\0' +
          std::string(query);
  }

  if (auto ids = key.empty() ? nullptr : search_cache().find(key)) {
    const std::uint64_t total = ids->size();
    const std::uint64_t from = std::min(offset, total);
    const std::uint64_t to = from + std::min(limit, total - from);
    if (to - from <= kLargestCachedSlice) {
      if (auto commits = read_commits(target, *ids, from, to)) {
        page.total = total;
        page.commits = std::move(*commits);
        return page;
      }
    }
  }

  const HistoryMatcher matcher(query);
  std::vector<std::string> ids;
  // On this machine git picks the candidates (it reads the messages far
  // faster than their records can be formatted and matched here) and only
  // those are read and matched; the answer is what matching every record gives.
  if (const auto text = local ? git_filter_text(query) : std::nullopt) {
    if (auto candidates = candidate_ids(target, revision, *text, matcher)) {
      if (auto commits = read_many_commits(target, *candidates)) {
        for (auto& commit : *commits) {
          if (!matcher.matches(commit)) continue;
          if (!key.empty()) ids.push_back(commit.sha);
          if (page.total >= offset && page.commits.size() < limit) page.commits.push_back(std::move(commit));
          ++page.total;
        }
        if (!key.empty()) search_cache().keep(std::move(key), std::move(ids));
        return page;
      }
    }
  }
  RecordSplitter records([&](std::optional<GitHistoryCommit> commit) {
    if (!commit || !matcher.matches(*commit)) return;
    if (!key.empty()) ids.push_back(commit->sha);
    if (page.total >= offset && page.commits.size() < limit) page.commits.push_back(std::move(*commit));
    ++page.total;
  });
  auto ran =
      stream_git_output(target, log_args(revision), [&](std::string_view piece) { records.feed(piece); });
  records.finish();
  if (!ran || !ran->success) {
    page.total = 0;
    page.commits.clear();
    return page;
  }
  if (!key.empty()) search_cache().keep(std::move(key), std::move(ids));
  return page;
}

}  // namespace quarrow::git
