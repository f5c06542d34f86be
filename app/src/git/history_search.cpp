#include "git/history_search.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "git/commit_order.hpp"
#include "git/git_history.hpp"
#include "git/git_runner.hpp"
#include "git/git_text.hpp"
#include "git/history_orders.hpp"
#include "git/log_encoding.hpp"
#include "platform/owned_threads.hpp"
#include "platform/poison_mutex.hpp"
#include "process/utf8_text.hpp"
#include "records/case_mapping.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::git {

namespace {

constexpr std::size_t kKeptSearches = 4;
// A cached slice goes to git as arguments; a larger page is searched again.
constexpr std::uint64_t kLargestCachedSlice = 1000;
constexpr std::uint64_t kLargestGitCount = 0x7fffffff;
// Commits read by one run of a search: small enough that the last one, which
// starts only once the order is all listed, ends soon after, and large
// enough that starting git is a small part of each.
constexpr std::size_t kIdsPerSlice = 12500;
constexpr std::size_t kIdsPerWalkSlice = 1000;
// Commits read by one run when every commit of the object store is read: a
// few runs a core, so the cores stay busy while the last ones end.
constexpr std::size_t kIdsPerStoreSlice = 4000;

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

// git's log cut at the record separators as it arrives, each record handed
// on as git wrote it. Decoding a record by itself gives what decoding the
// whole output would, as the separator never falls inside a character.
class RecordSplitter {
 public:
  explicit RecordSplitter(std::function<void(std::string_view)> on_record)
      : on_record_(std::move(on_record)) {}
  void feed(std::string_view piece) {
    std::size_t searched = pending_.size();
    pending_.append(piece);
    std::size_t start = 0;
    for (std::size_t at; (at = pending_.find('\x1e', searched)) != std::string::npos; searched = start) {
      on_record_(std::string_view(pending_).substr(start, at - start));
      start = at + 1;
    }
    pending_.erase(0, start);
  }
  // The piece after the last separator counts, as an empty one does.
  void finish() { on_record_(pending_); }

 private:
  std::function<void(std::string_view)> on_record_;
  std::string pending_;
};

char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// How often a byte of a lower-cased needle comes up in commits, roughly: a
// search looks for its rarest one, since memchr is quick only where the byte
// it looks for is rare ("author" looked for by its "a" stops every few bytes).
int commonness(char c) {
  static constexpr std::string_view kLetters = "etaoinsrhldcumwfgypbvkjxqz";  // the most common first
  if (c == ' ') return 100;
  if (c >= '0' && c <= '9') return 40;
  if (const std::size_t at = kLetters.find(c); at != std::string_view::npos)
    return 80 - 2 * static_cast<int>(at);
  return 20;
}

// Whether `text` holds `lowered` (ASCII, lower case) in ASCII letters of
// either case. Its rarest byte is looked for in both cases with memchr, each
// case's next place kept until passed.
bool contains_folded(std::string_view text, std::string_view lowered) {
  if (lowered.empty()) return true;
  if (text.size() < lowered.size()) return false;
  std::size_t k = 0;
  for (std::size_t i = 1; i < lowered.size(); ++i)
    if (commonness(lowered[i]) < commonness(lowered[k])) k = i;
  const char lower = lowered[k];
  const char upper = lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - 'a' + 'A') : lower;
  // Where that byte lies in a match that starts at any place one can.
  const char* const begin = text.data() + k;
  const char* const end = begin + (text.size() - lowered.size() + 1);
  auto find = [&](const char* from, char c) {
    const void* at = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return at ? static_cast<const char*>(at) : end;
  };
  const char* next_lower = find(begin, lower);
  const char* next_upper = upper == lower ? end : find(begin, upper);
  while (true) {
    const char* at = std::min(next_lower, next_upper);
    if (at == end) return false;
    const char* const start = at - k;
    std::size_t i = 0;
    while (i < lowered.size() && fold_ascii(start[i]) == lowered[i]) ++i;
    if (i == lowered.size()) return true;
    if (at == next_lower) next_lower = find(at + 1, lower);
    if (at == next_upper) next_upper = find(at + 1, upper);
  }
}

// The Kelvin sign and the capital I with a dot above, in UTF-8.
bool holds_ascii_folding_letter(std::string_view text) {
  return text.find("\xe2\x84\xaa") != std::string_view::npos ||
         text.find("\xc4\xb0") != std::string_view::npos;
}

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

// The repository's common folder, the third line `rev-parse` answers.
std::optional<std::filesystem::path> common_dir(const Expected<process::TargetRunOutput>& ran) {
  if (!ran || !ran->success) return std::nullopt;
  const auto lines = split_fields(ran->stdout_text, '\n');
  if (lines.size() < 3) return std::nullopt;
  std::filesystem::path dir{std::string(lines[2])};
  if (!dir.is_absolute()) return std::nullopt;
  return dir;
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

// The page of kept ids (an order, a search's matches) read from git into
// `page`; false where the page is too large to pass as arguments or git
// gives other commits.
bool read_kept_page(const process::WorkspaceTarget& target, const std::vector<std::string>& ids,
                    std::uint64_t offset, std::uint64_t limit, HistoryPage& page) {
  const std::uint64_t total = ids.size();
  const std::uint64_t from = std::min(offset, total);
  const std::uint64_t to = from + std::min(limit, total - from);
  if (to - from > kLargestCachedSlice) return false;
  auto commits = read_commits(target, ids, from, to);
  if (!commits) return false;
  page.total = total;
  page.commits = std::move(*commits);
  return true;
}

// Whether the repository keeps a commit graph, from which git reads the
// history's order without opening a commit.
bool has_commit_graph(const std::filesystem::path& git_dir) {
  std::error_code error;
  const std::filesystem::path objects = git_dir / "objects" / "info";
  return std::filesystem::exists(objects / "commit-graph", error) ||
         std::filesystem::exists(objects / "commit-graphs" / "commit-graph-chain", error);
}

// The lines of a file of the repository's own that changes the history's
// parents (the shallow boundary, the grafts); nothing when the file is
// larger than any such list needs.
std::optional<std::string> parent_file(const std::filesystem::path& path) {
  constexpr std::size_t kLargest = 1 << 20;
  std::string lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    (lines += line) += '\n';
    if (lines.size() > kLargest) return std::nullopt;
  }
  return lines;
}

// Byte by byte: find_first_not_of looks each byte up in its set with a call
// of its own, and every commit's header holds a few ids.
bool is_object_id(std::string_view text) {
  return (text.size() == 40 || text.size() == 64) &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The commits of one slice of the history's order that may match.
struct SliceCandidates {
  bool complete = false;  // git gave exactly the slice's commits, in its order
  std::vector<std::string> ids;
  // Where asked for, each commit's committer date and parents as git's walk
  // reads them, in the slice's order: `parents` holds them one after another,
  // `parent_counts` how many each commit has. `plain` is false where a
  // commit's header was not laid out as git writes one.
  bool plain = true;
  std::vector<std::int64_t> dates;
  std::vector<std::uint32_t> parent_counts;
  std::vector<std::string> parents;
};

// A commit's parents and committer date as git's walk reads them from the
// commit as stored: "tree", each "parent", "author", then "committer" ending
// in "> <seconds> <zone>". False for any other header, which a walk may read
// otherwise.
bool read_commit_links(std::string_view object, SliceCandidates& into) {
  const auto line_at = [&](std::size_t& at) {
    const std::size_t eol = object.find('\n', at);
    if (eol == std::string_view::npos) return std::optional<std::string_view>();
    const std::string_view line = object.substr(at, eol - at);
    at = eol + 1;
    return std::optional(line);
  };
  std::size_t at = 0;
  auto line = line_at(at);
  if (!line || !line->starts_with("tree ") || !is_object_id(line->substr(5))) return false;
  std::uint32_t count = 0;
  while ((line = line_at(at)) && line->starts_with("parent ")) {
    if (!is_object_id(line->substr(7))) return false;
    into.parents.emplace_back(line->substr(7));
    ++count;
  }
  if (!line || !line->starts_with("author ")) return false;
  line = line_at(at);
  if (!line || !line->starts_with("committer ")) return false;
  const std::size_t close = line->find('>');
  if (close == std::string_view::npos || line->find('>', close + 1) != std::string_view::npos) return false;
  const std::string_view when = line->substr(close + 1);
  // " <seconds> <+|-><hhmm>"
  const std::size_t zone = when.rfind(' ');
  if (when.size() < 8 || when[0] != ' ' || zone == 0 || zone == std::string_view::npos ||
      when.size() - zone != 6 || (when[zone + 1] != '+' && when[zone + 1] != '-'))
    return false;
  const std::string_view seconds = when.substr(1, zone - 1);
  if (seconds.empty() || seconds.size() > 18 ||
      seconds.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  into.dates.push_back(static_cast<std::int64_t>(unsigned_or_zero<std::uint64_t>(seconds)));
  into.parent_counts.push_back(count);
  return true;
}

// What a search reads from the repository's state beside the commits: the
// commits a ref, HEAD, a replacement, a graft or a shallow boundary
// decorates, each read from git's log whatever its bytes.
struct Decorations {
  std::unordered_set<std::string> commits;
};

// A tag's chain of tags ends at one object; `tags` holds the first tagged
// object of each chain that goes on past one tag.
std::optional<std::vector<std::string>> peeled_commits(const process::WorkspaceTarget& target,
                                                       const std::vector<std::string>& tags) {
  if (tags.empty()) return std::vector<std::string>{};
  std::string input;
  for (const auto& id : tags) (input += id) += "^{}\n";
  const auto ran =
      run_git_output_with_input(target, {"cat-file", "--batch-check=%(objectname) %(objecttype)"}, input);
  if (!ran || !ran->success) return std::nullopt;
  std::vector<std::string> commits;
  for (const auto line : split_fields(ran->stdout_text, '\n')) {
    const auto fields = split_fields(line, ' ');
    if (fields.size() == 2 && fields[1] == "commit") commits.emplace_back(fields[0]);
  }
  return commits;
}

// The commits git's log decorates: every ref's, a tag's through its chain of
// tags, the original of each replacement ("replaced"), and each grafted or
// shallow commit ("grafted"). Nothing when git cannot say.
std::optional<Decorations> read_decorations(const process::WorkspaceTarget& target, std::string_view head,
                                            std::string_view refs, std::string_view grafts,
                                            std::string_view shallow) {
  Decorations found;
  found.commits.emplace(head);
  std::vector<std::string> chains;
  // Each line: the id, the name, the symbolic target, and for a tag the id
  // and type of what it tags.
  for (const auto line : split_fields(refs, '\n')) {
    if (line.empty()) continue;
    const auto fields = split_fields(line, ' ');
    if (fields.size() != 5) return std::nullopt;
    if (fields[1].starts_with("refs/replace/")) {
      found.commits.emplace(fields[1].substr(std::string_view("refs/replace/").size()));
      continue;
    }
    found.commits.emplace(fields[0]);
    if (!fields[3].empty()) found.commits.emplace(fields[3]);
    if (fields[4] == "tag") chains.emplace_back(fields[3]);
  }
  auto peeled = peeled_commits(target, chains);
  if (!peeled) return std::nullopt;
  for (auto& id : *peeled) found.commits.insert(std::move(id));
  for (const auto text : {grafts, shallow})
    for (const auto line : split_fields(text, '\n'))
      if (!line.empty() && !line.starts_with('#')) found.commits.emplace(line.substr(0, line.find(' ')));
  return found;
}

// The records of `ids` in that order, many thousands to a run, the runs at
// once; nothing unless git gives exactly those.
std::optional<std::vector<GitHistoryCommit>> read_many_commits(const process::WorkspaceTarget& target,
                                                               const std::vector<std::string>& ids) {
  constexpr std::size_t kIdsPerRun = 10000;
  std::vector<std::vector<std::string>> runs;
  std::vector<std::string> inputs;
  for (std::size_t from = 0; from < ids.size(); from += kIdsPerRun) {
    std::string input;
    for (std::size_t i = from; i < std::min(ids.size(), from + kIdsPerRun); ++i) (input += ids[i]) += '\n';
    runs.push_back({"log", "--no-walk=unsorted", "--stdin", "--decorate=short", kGitHistoryFormat});
    inputs.push_back(std::move(input));
  }
  std::vector<GitHistoryCommit> commits;
  commits.reserve(ids.size());
  for (const auto& run : run_git_outputs(target, runs, inputs)) {
    if (!run || !run->success) return std::nullopt;
    for (auto& c : parse_records(run->stdout_text)) commits.push_back(std::move(c));
  }
  if (commits.size() != ids.size()) return std::nullopt;
  for (std::size_t i = 0; i < commits.size(); ++i)
    if (commits[i].sha != ids[i]) return std::nullopt;
  return commits;
}

// git hands out the commits as they are stored (replacements included),
// formatting nothing: only those whose bytes as the log writes them may
// match, or that git decorates, are candidates.
SliceCandidates slice_candidates(const process::WorkspaceTarget& target, std::span<const std::string> ids,
                                 const HistoryMatcher& matcher, const Decorations& decorations,
                                 const LogEncoding& encoding, bool with_links = false) {
  LogReencoder reencoder(encoding);
  std::string converted;
  std::string decoded;
  std::string input;
  input.reserve(ids.size() * 41);
  for (const auto& id : ids) (input += id) += '\n';
  const auto ran =
      run_git_output_with_input(target, {"cat-file", "--batch", "--buffer"}, input, GitOutput::bytes);
  if (!ran || !ran->success) return {};
  const std::string_view out = ran->stdout_text;
  SliceCandidates slice;
  std::size_t at = 0;
  for (const auto& id : ids) {
    // "<id> commit <size>", the object, a newline.
    const std::size_t eol = out.find('\n', at);
    if (eol == std::string_view::npos) return {};
    const std::string_view head = out.substr(at, eol - at);
    const std::string prefix = id + " commit ";
    if (!head.starts_with(prefix)) return {};
    const auto size = static_cast<std::size_t>(unsigned_or_zero<std::uint64_t>(head.substr(prefix.size())));
    if (size > out.size() - eol - 1 || std::to_string(size) != head.substr(prefix.size())) return {};
    const std::string_view object = out.substr(eol + 1, size);
    at = eol + 1 + size;
    if (at >= out.size() || out[at] != '\n') return {};
    ++at;
    if (with_links && slice.plain && !read_commit_links(object, slice)) slice.plain = false;
    if (decorations.commits.contains(id)) {
      slice.ids.push_back(id);
      continue;
    }
    // Converted bytes reach the page decoded as the log's record is.
    const std::string_view logged = reencoder.as_logged(object, converted);
    if (logged.data() != object.data()) decoded = process::decode_utf8_lossy(logged);
    if (matcher.may_match_commit_object(id, logged.data() == object.data() ? object : decoded))
      slice.ids.push_back(id);
  }
  slice.complete = at == out.size();
  return slice;
}

// Slices of the order handed from the run that lists it to the readers as
// each fills, each with its place for its matches.
class SliceHandoff {
 public:
  struct Slice {
    std::vector<std::string> listed;   // the ids, unless a kept order holds them
    std::span<const std::string> ids;  // in `listed` or in a kept order
    SliceCandidates candidates;
  };

  void add(std::vector<std::string> listed) {
    {
      std::lock_guard lock(mutex_);
      auto& slice = slices_.emplace_back();
      slice.listed = std::move(listed);
      slice.ids = slice.listed;
    }
    ready_.notify_one();
  }
  void add(std::span<const std::string> kept) {
    {
      std::lock_guard lock(mutex_);
      slices_.emplace_back().ids = kept;
    }
    ready_.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }
  // The next slice no reader has taken, nothing once the order is all
  // listed and taken or the reader is stopped. The wait ends with the
  // order's run, which has its own limit.
  Slice* take(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (true) {
      if (taken_ < slices_.size()) return &slices_[taken_++];
      if (closed_ || stop.stop_requested()) return nullptr;
      ready_.wait_for(lock, std::chrono::milliseconds(50));
    }
  }
  // Once every reader is done.
  std::deque<Slice>& slices() { return slices_; }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Slice> slices_;  // a deque keeps the places readers hold
  std::size_t taken_ = 0;
  bool closed_ = false;
};

// The ids git lists one a line, each handed on as it arrives.
Expected<process::TargetRunOutput> stream_ids(const process::WorkspaceTarget& target,
                                              const std::vector<std::string>& args,
                                              const std::function<void(std::string)>& on_id) {
  std::string pending;
  auto ran = stream_git_output(target, args, [&](std::string_view piece) {
    pending.append(piece);
    std::size_t start = 0;
    for (std::size_t at; (at = pending.find('\n', start)) != std::string::npos; start = at + 1)
      if (at > start) on_id(pending.substr(start, at - start));
    pending.erase(0, start);
  });
  if (!pending.empty()) on_id(std::move(pending));
  return ran;
}

// A search's candidates in history order, and the order as listed.
struct Candidates {
  std::vector<std::string> ids;
  std::vector<std::string> order;  // empty when a kept order was read
};

// Where no commit graph gives the order and nothing changes a commit's
// parents: every commit of the object store is read, in slices as git lists
// the objects (a pack holds its commits first), as many at once as there are
// cores, and the order is found from their parents and dates as git's walk
// sorts them. git's walk reads one commit after another on one core; this
// reads each once, on every core. Nothing where git cannot list or give them
// or a commit is not as git writes it: the walk then reads them.
std::optional<Candidates> store_candidates(const process::WorkspaceTarget& target, const std::string& start,
                                           const HistoryMatcher& matcher, const Decorations& decorations,
                                           const LogEncoding& encoding) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  SliceHandoff handoff;
  std::atomic<bool> failed{false};
  OwnedThreads readers;
  for (unsigned r = 0; r < cores; ++r)
    readers.start([&](std::stop_token stop) {
      while (auto* slice = handoff.take(stop)) {
        if (failed) continue;
        slice->candidates = slice_candidates(target, slice->ids, matcher, decorations, encoding, true);
        if (!slice->candidates.complete || !slice->candidates.plain) failed = true;
      }
    });
  std::vector<std::string> ids;
  const auto ran = stream_ids(
      target, {"cat-file", "--batch-all-objects", "--unordered", "--batch-check=%(objectname) %(objecttype)"},
      [&](std::string line) {
        constexpr std::string_view kCommit = " commit";
        if (!line.ends_with(kCommit)) return;
        line.resize(line.size() - kCommit.size());
        ids.push_back(std::move(line));
        if (ids.size() == kIdsPerStoreSlice) handoff.add(std::exchange(ids, {}));
      });
  if (!ids.empty()) handoff.add(std::move(ids));
  handoff.close();
  readers.join();
  if (failed || !ran || !ran->success) return std::nullopt;

  // Every commit numbered, its parents by number.
  std::size_t count = 0;
  for (const auto& slice : handoff.slices()) count += slice.ids.size();
  std::unordered_map<std::string_view, std::uint32_t> number;
  number.reserve(count);
  std::vector<std::string_view> names;
  names.reserve(count);
  for (const auto& slice : handoff.slices())
    for (const auto& id : slice.ids) {
      number.emplace(id, static_cast<std::uint32_t>(names.size()));
      names.push_back(id);
    }
  CommitGraphLinks links;
  links.dates.reserve(count);
  links.parents_from.reserve(count + 1);
  links.parents_from.push_back(0);
  for (const auto& slice : handoff.slices()) {
    const SliceCandidates& read = slice.candidates;
    if (read.dates.size() != slice.ids.size()) return std::nullopt;
    std::size_t parent = 0;
    for (std::size_t i = 0; i < slice.ids.size(); ++i) {
      links.dates.push_back(read.dates[i]);
      for (std::uint32_t k = 0; k < read.parent_counts[i]; ++k, ++parent) {
        const auto found = number.find(read.parents[parent]);
        if (found == number.end()) return std::nullopt;  // a parent the store does not hold
        links.parents.push_back(found->second);
      }
      links.parents_from.push_back(static_cast<std::uint32_t>(links.parents.size()));
    }
  }
  const auto tip = number.find(start);
  if (tip == number.end()) return std::nullopt;
  std::unordered_set<std::string_view> picked;
  for (const auto& slice : handoff.slices())
    picked.insert(slice.candidates.ids.begin(), slice.candidates.ids.end());
  Candidates found;
  const auto order = topo_date_order(links, tip->second);
  found.order.reserve(order.size());
  for (const std::uint32_t c : order) {
    found.order.emplace_back(names[c]);
    if (picked.contains(names[c])) found.ids.emplace_back(names[c]);
  }
  return found;
}

// The commits are read in slices as git lists them, as many at once as there
// are cores. With a commit graph git lists the order itself without opening
// a commit. Without one it lists the order only once it has walked the whole
// history; a walk in date order lists each commit as it comes to it, with its
// parents, and hands out the slices. While no commit has two parents that
// walk's order is the only one the history has; after the first merge the
// order is listed beside it. A kept order is handed out at once. Nothing when
// a run fails.
std::optional<Candidates> candidate_ids(const process::WorkspaceTarget& target, const std::string& start,
                                        const HistoryMatcher& matcher, const Decorations& decorations,
                                        const LogEncoding& encoding, bool graph,
                                        const HistoryOrders::Order& kept) {
  const auto from_start = [&](std::vector<std::string> args) {
    args.push_back("--end-of-options");
    args.push_back(start);
    return args;
  };
  const auto order_args = from_start({"rev-list", "--topo-order", "--date-order"});
  // The order as the graph lists it comes at once, a walk's at its pace: its
  // last slice, read only after it, is kept small.
  const std::size_t per_slice = graph ? kIdsPerSlice : kIdsPerWalkSlice;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  SliceHandoff handoff;
  std::atomic<bool> failed{false};
  auto read = [&](std::stop_token stop) {
    while (auto* slice = handoff.take(stop)) {
      if (failed) continue;
      slice->candidates = slice_candidates(target, slice->ids, matcher, decorations, encoding);
      if (!slice->candidates.complete) failed = true;
    }
  };
  std::size_t listed = 0;
  Candidates found;
  bool merged = false;
  bool order_listed = false;
  if (kept) {
    // Each core reads an equal part.
    const std::size_t part = std::max(kIdsPerWalkSlice, (kept->size() + cores - 1) / cores);
    for (std::size_t from = 0; from < kept->size(); from += part)
      handoff.add(std::span(*kept).subspan(from, std::min(part, kept->size() - from)));
    handoff.close();
    listed = kept->size();
    OwnedThreads readers;
    for (unsigned r = 0; r < cores; ++r) readers.start(read);
    readers.join();
  } else {
    OwnedThreads readers;
    for (unsigned r = 0; r < cores; ++r) readers.start(read);
    OwnedThreads beside;
    std::vector<std::string> ids;
    const auto ran =
        stream_ids(target, graph ? order_args : from_start({"rev-list", "--parents"}), [&](std::string line) {
          // A walk's line: the id and its parents.
          if (const std::size_t space = line.find(' '); space != std::string::npos) {
            if (!merged && line.find(' ', space + 1) != std::string::npos) {
              merged = true;
              beside.start([&](std::stop_token) {
                const auto listing = stream_ids(
                    target, order_args, [&](std::string id) { found.order.push_back(std::move(id)); });
                order_listed = listing && listing->success;
              });
            }
            line.resize(space);
          }
          ids.push_back(std::move(line));
          ++listed;
          if (ids.size() == per_slice) handoff.add(std::exchange(ids, {}));
        });
    if (!ids.empty()) handoff.add(std::move(ids));
    handoff.close();
    readers.join();
    beside.join();
    if (!ran || !ran->success) failed = true;
  }
  if (failed || listed == 0) return std::nullopt;
  if (!merged) {
    for (auto& slice : handoff.slices()) {
      std::ranges::move(slice.candidates.ids, std::back_inserter(found.ids));
      std::ranges::move(slice.listed, std::back_inserter(found.order));
    }
    return found;
  }
  // Both walks list the same commits.
  if (!order_listed || found.order.size() != listed) return std::nullopt;
  std::unordered_set<std::string_view> picked;
  for (const auto& slice : handoff.slices())
    picked.insert(slice.candidates.ids.begin(), slice.candidates.ids.end());
  for (const auto& id : found.order)
    if (picked.contains(id)) found.ids.push_back(id);
  if (found.ids.size() != picked.size()) return std::nullopt;
  return found;
}

// git's subject of a message: its first paragraph, the blank lines before it
// skipped, each line's end trimmed of git's white space and the lines joined
// by spaces.
std::string git_subject(std::string_view message) {
  auto line_at = [&](std::size_t at) {
    const std::size_t eol = message.find('\n', at);
    const std::size_t end = eol == std::string_view::npos ? message.size() : eol + 1;
    std::size_t kept = end;
    while (kept > at && std::string_view(" \t\n\r").find(message[kept - 1]) != std::string_view::npos) --kept;
    return std::pair{end, kept};
  };
  std::size_t at = 0;
  while (at < message.size()) {
    const auto [end, kept] = line_at(at);
    if (kept > at) break;
    at = end;
  }
  std::string subject;
  while (at < message.size()) {
    const auto [end, kept] = line_at(at);
    if (kept == at) break;
    if (!subject.empty()) subject += ' ';
    subject.append(message.substr(at, kept - at));
    at = end;
  }
  return subject;
}

// What a history's answer depends on beside its commits, read at once.
struct HistoryState {
  std::optional<std::string> head;
  std::string names;                // HEAD's id, its symbolic name, the common folder
  std::optional<std::string> refs;  // the refs read: id, name, target, and what a tag tags
  // The shallow file, the grafts and the commit graph lie in the repository's
  // common folder: a project may be a subfolder or a linked worktree.
  std::optional<std::filesystem::path> git_dir;
  std::optional<std::string> shallow;
  std::optional<std::string> grafts;
  bool graph = false;
  LogEncoding encoding;

  bool replaces() const { return refs && refs->find(" refs/replace/") != std::string::npos; }
  // Nothing gives a commit other parents than it names itself.
  bool parents_as_stored() const {
    return !replaces() && grafts && grafts->empty() && shallow && shallow->empty();
  }
  // git reads the order from its commit graph only where nothing changes a
  // commit's parents.
  bool graph_read() const { return graph && parents_as_stored(); }
};

// A search reads every ref and the log's encoding; a listing only what
// changes the order, the replacements.
enum class StateFor { search, listing };

HistoryState read_history_state(const process::WorkspaceTarget& target, StateFor use) {
  const bool with_encoding = use == StateFor::search;
  const auto* local = std::get_if<process::LocalTarget>(&target);
  // Only this machine's git is asked for the common folder: a host's may be
  // older than `--path-format`.
  std::vector<std::string> head_args = {"rev-parse", "HEAD", "--symbolic-full-name", "HEAD"};
  if (local) head_args.insert(head_args.end(), {"--path-format=absolute", "--git-common-dir"});
  std::vector<std::vector<std::string>> runs = {
      std::move(head_args),
      {"for-each-ref", "--format=%(objectname) %(refname) %(symref) %(*objectname) %(*objecttype)"}};
  if (!with_encoding) runs[1].push_back("refs/replace/");
  if (with_encoding) runs.push_back({"config", "--get-regexp", "^i18n\\."});
  const auto ran = run_git_outputs(target, runs);
  HistoryState state;
  state.head = first_line(ran[0]);
  if (ran[0] && ran[0]->success) state.names = ran[0]->stdout_text;
  if (ran[1] && ran[1]->success) state.refs = ran[1]->stdout_text;
  // config answers 1 when no such setting exists.
  if (with_encoding && ran[2]) state.encoding = LogEncoding::from_config(ran[2]->stdout_text);
  state.git_dir = local ? common_dir(ran[0]) : std::nullopt;
  if (state.git_dir) {
    state.shallow = parent_file(*state.git_dir / "shallow");
    state.grafts = parent_file(*state.git_dir / "info" / "grafts");
    state.graph = has_commit_graph(*state.git_dir);
  }
  return state;
}

// The key of the order the commits `start` reaches, which is the id's for
// good but for what changes parents: the shallow boundary, the grafts and
// the replacements. Empty where it cannot be kept.
std::string kept_order_key(const process::WorkspaceTarget& target, const HistoryState& state,
                           const std::string& start) {
  const auto* local = std::get_if<process::LocalTarget>(&target);
  if (!local || !state.shallow || !state.grafts || !state.refs || !is_object_id(start)) return {};
  std::string key = local->root + '\0' + start + '\0' + *state.shallow + '\0' + *state.grafts + '\0';
  for (const auto line : split_fields(*state.refs, '\n'))
    if (line.find(" refs/replace/") != std::string_view::npos) (key += line) += '\n';
  return key;
}

// The UTF-8 length of the code point that `lead` begins (1 for a byte that begins none).
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xf0 && lead < 0xf8) return 4;
  if (lead >= 0xe0) return lead < 0xf0 ? 3 : 1;
  if (lead >= 0xc0) return 2;
  return 1;
}

// A letter whose text no case mapping changes, and that no other letter
// lowers to: git's bytes hold it as the lower-cased text does. Below U+0800
// the combining dot that "İ" lowers to stands; U+FFFD stands for bytes that
// are not UTF-8.
bool caseless_letter(std::string_view letter) {
  // ASCII digits and signs have no case, and nothing beyond ASCII lowers to them.
  if (letter.size() == 1) return letter[0] != ' ' && !std::isalpha(static_cast<unsigned char>(letter[0]));
  if (letter.size() < 3 || letter == "\xef\xbf\xbd") return false;
  return records::to_unicode_case(letter, records::UnicodeCase::Upper) == letter &&
         records::to_unicode_case(letter, records::UnicodeCase::Lower) == letter;
}

}  // namespace

HistoryMatcher::HistoryMatcher(std::string_view query)
    : every_(trim_text(query).empty()),
      ascii_(std::ranges::all_of(query, [](char c) { return static_cast<unsigned char>(c) < 0x80; })),
      lowered_(records::to_unicode_case(query, records::UnicodeCase::Lower)) {
  // Two letters beyond ASCII lower-case to an ASCII one: the Kelvin sign to
  // "k" and the capital I with a dot above to "i" and a dot.
  folds_from_beyond_ascii_ = lowered_.find_first_of("ki") != std::string::npos;
  for (const auto piece : split_fields(lowered_, ' '))
    if (piece.size() > longest_word_.size()) longest_word_ = std::string(piece);
  if (every_ || ascii_) return;
  std::string caseless;
  std::string plain;
  const auto keep_longest = [](std::string& run, std::string& longest) {
    if (run.size() > longest.size()) longest = run;
    run.clear();
  };
  for (std::size_t i = 0; i < lowered_.size();) {
    const std::size_t n = std::min(utf8_length(static_cast<unsigned char>(lowered_[i])), lowered_.size() - i);
    const std::string_view letter = std::string_view(lowered_).substr(i, n);
    i += n;
    if (caseless_letter(letter)) {
      caseless += letter;
    } else {
      keep_longest(caseless, caseless_run_);
    }
    if (n == 1 && letter != " ") {
      plain += letter;
    } else {
      keep_longest(plain, ascii_run_);
    }
  }
  keep_longest(caseless, caseless_run_);
  keep_longest(plain, ascii_run_);
}

bool HistoryMatcher::may_hold(std::string_view bytes) const {
  if (!caseless_run_.empty()) return bytes.find(caseless_run_) != std::string_view::npos;
  if (ascii_run_.empty()) return true;
  if (contains_folded(bytes, ascii_run_)) return true;
  return ascii_run_.find_first_of("ki") != std::string::npos && holds_ascii_folding_letter(bytes);
}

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
  // An ASCII query lies in the lower-cased text only as a run of ASCII
  // letters of either case, or where one of the two letters is.
  if (ascii_) {
    if (contains_folded(text, lowered_)) return true;
    if (!folds_from_beyond_ascii_ || !holds_ascii_folding_letter(text)) return false;
  } else if (!may_hold(text)) {
    return false;
  }
  return records::to_unicode_case(text, records::UnicodeCase::Lower).find(lowered_) != std::string::npos;
}

bool HistoryMatcher::may_match_record(std::string_view record) const {
  if (every_) return true;
  // The parse keeps every letter of valid UTF-8 as it is; a record that is
  // not UTF-8 is read whole.
  if (!ascii_) return !process::is_valid_utf8(record) || may_hold(record);
  if (folds_from_beyond_ascii_ && holds_ascii_folding_letter(record)) return true;
  // The query's longest run without a space lies inside one field, and
  // decoding keeps every ASCII byte: most records end here.
  if (!contains_folded(record, longest_word_)) return false;
  // A query with a space is looked for in the searched text put together
  // from the fields as the parse cuts them; invalid UTF-8 may trim apart.
  if (longest_word_.size() == lowered_.size() || !process::is_valid_utf8(record)) return true;
  const auto fields = split_fields(records::trim_unicode_whitespace_view(record), '\x1f');
  if (fields.size() < 9) return true;
  std::string text;
  text.reserve(record.size());
  for (std::size_t i = 0; i < 5; ++i) (text += records::trim_unicode_whitespace_view(fields[i])) += ' ';
  bool first_ref = true;
  for (const auto piece : split_fields(fields[8], ',')) {
    const std::string_view ref = records::trim_unicode_whitespace_view(piece);
    if (ref.empty()) continue;
    if (!first_ref) text += ' ';
    text += ref;
    first_ref = false;
  }
  return contains_folded(text, lowered_);
}

bool HistoryMatcher::may_match_commit_object(std::string_view id, std::string_view object) const {
  if (every_) return true;
  // git writes a commit of another encoding in UTF-8, so its stored bytes
  // may not hold the query's.
  if (!ascii_)
    return object.find("\nencoding ") != std::string_view::npos || !process::is_valid_utf8(object) ||
           may_hold(object) || may_hold(id);
  if (folds_from_beyond_ascii_ && holds_ascii_folding_letter(object)) return true;
  // Every field but the ids and the refs lies in the object's bytes.
  if (!contains_folded(object, longest_word_) && !contains_folded(id, longest_word_)) return false;
  // A scan for each of the bytes: find_first_of makes a call per byte of the object.
  const auto holds = [&](char c) { return std::memchr(object.data(), c, object.size()) != nullptr; };
  if (holds('\0') || holds('\x1e') || holds('\x1f') || !process::is_valid_utf8(object)) return true;
  const std::size_t split = object.find("\n\n");
  const std::string_view header = object.substr(0, split);
  const std::string_view message =
      split == std::string_view::npos ? std::string_view() : object.substr(split + 2);
  std::string_view author;
  int authors = 0;
  for (const auto line : split_fields(header, '\n')) {
    if (line.starts_with("encoding ")) return true;
    if (line.starts_with("author ")) {
      author = line.substr(7);
      ++authors;
    }
  }
  // git's name is what comes before the address in "name <address>".
  const std::size_t open = author.find('<');
  if (authors != 1 || open == std::string_view::npos || author.find('>', open) == std::string_view::npos)
    return true;
  // The short id is the id's start: a query can run from the id into it only
  // when all of the query before its first space can end the id.
  if (const std::size_t space = lowered_.find(' '); space != std::string::npos) {
    const std::string_view lead = std::string_view(lowered_).substr(0, space);
    if (lead.find_first_not_of("0123456789abcdef") == std::string_view::npos &&
        (lead.empty() || id.find(lead) != std::string_view::npos))
      return true;
  }
  // The searched text as the record gives it, the short id standing in as
  // the id and no refs (a decorated commit is read whatever its bytes).
  std::string text;
  text.reserve(2 * id.size() + 2 * message.size() + author.size() + 8);
  (text += id) += ' ';
  (text += id) += ' ';
  (text += records::trim_unicode_whitespace_view(git_subject(message))) += ' ';
  (text += records::trim_unicode_whitespace_view(message)) += ' ';
  (text += records::trim_unicode_whitespace_view(author.substr(0, open))) += ' ';
  return contains_folded(text, lowered_);
}

HistoryPage list_history(const process::WorkspaceTarget& target, const std::optional<std::string>& revision,
                         std::uint64_t offset, std::uint64_t limit) {
  const auto state = read_history_state(target, StateFor::listing);
  HistoryPage page;
  page.head = state.head;
  const std::optional<std::string> start = revision ? revision : page.head;
  const std::string order_key = start ? kept_order_key(target, state, *start) : std::string();
  if (auto kept = order_key.empty() ? nullptr : history_orders().find(order_key))
    if (read_kept_page(target, *kept, offset, limit, page)) return page;
  // Without a commit graph git walks the whole history for a page in this
  // order, and again to count it: the order listed beside the page counts
  // it and serves every next page.
  const bool lists_order = !order_key.empty() && !state.graph_read();
  std::vector<std::vector<std::string>> runs;
  if (!lists_order) runs.push_back(rev_list_count_args(revision));
  // git reads both counts as ints; no history comes near the largest.
  const bool listed = limit > 0 && offset < kLargestGitCount;
  if (listed) {
    std::vector<std::string> options = {"--skip=" + std::to_string(offset)};
    if (limit < kLargestGitCount) options.push_back("--max-count=" + std::to_string(limit));
    runs.push_back(log_args(revision, options));
  }
  std::vector<std::string> order;
  bool order_listed = false;
  OwnedThreads beside;
  if (lists_order) {
    beside.start([&](std::stop_token) {
      const auto ran =
          stream_ids(target, {"rev-list", "--topo-order", "--date-order", "--end-of-options", *start},
                     [&](std::string id) { order.push_back(std::move(id)); });
      order_listed = ran && ran->success;
    });
  }
  const auto outputs = run_git_outputs(target, runs);
  beside.join();
  if (lists_order) {
    if (!order_listed) return page;
    page.total = order.size();
  } else if (const auto count = first_line(outputs[0])) {
    page.total = unsigned_or_zero<std::uint64_t>(*count);
  }
  const auto& logged = outputs.back();
  if (page.total > 0 && listed && logged && logged->success)
    page.commits = parse_records(logged->stdout_text);
  if (lists_order && !order.empty()) history_orders().keep(order_key, std::move(order));
  return page;
}

HistoryPage search_history(const process::WorkspaceTarget& target, const std::optional<std::string>& revision,
                           std::string_view query, std::uint64_t offset, std::uint64_t limit) {
  const auto state = read_history_state(target, StateFor::search);
  HistoryPage page;
  page.head = state.head;
  const auto* local = std::get_if<process::LocalTarget>(&target);
  const std::optional<std::string> start = revision ? revision : page.head;
  std::string key;
  if (local && start && page.head && state.refs) {
    key = local->root + '\0' + *start + '\0' + state.names + '\0' + *state.refs + '\0' +
          state.shallow.value_or("?") + '\0' + state.grafts.value_or("?") + '\0' + state.encoding.name() +
          '\0' + std::string(query);
  }

  if (auto ids = key.empty() ? nullptr : search_cache().find(key))
    if (read_kept_page(target, *ids, offset, limit, page)) return page;

  const HistoryMatcher matcher(query);
  std::vector<std::string> ids;
  const auto decorations =
      state.git_dir && page.head && state.refs && state.shallow && state.grafts &&
              LogReencoder(state.encoding).known()
          ? read_decorations(target, *page.head, *state.refs, *state.grafts, *state.shallow)
          : std::nullopt;
  if (decorations) {
    page.read_objects = true;
    const std::string order_key = kept_order_key(target, state, *start);
    auto kept = order_key.empty() ? nullptr : history_orders().find(order_key);
    std::optional<Candidates> candidates;
    if (!kept && !state.graph_read() && state.parents_as_stored()) {
      candidates = store_candidates(target, *start, matcher, *decorations, state.encoding);
      page.order_from_store = candidates.has_value();
    }
    if (!candidates)
      candidates =
          candidate_ids(target, *start, matcher, *decorations, state.encoding, state.graph_read(), kept);
    if (candidates && !candidates->order.empty() && !order_key.empty())
      history_orders().keep(order_key, std::move(candidates->order));
    if (candidates) {
      if (auto commits = read_many_commits(target, candidates->ids)) {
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
    page.read_objects = false;
  }
  // Where a commit's bytes may not give its record, the records come from
  // one walk, matched as git writes them.
  RecordSplitter records([&](std::string_view bytes) {
    if (!matcher.may_match_record(bytes)) return;
    auto commit = parse_git_history_record(process::decode_utf8_lossy(bytes));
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
