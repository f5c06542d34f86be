#include "workspace/text_search.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "core/workspace_sources.hpp"
#include "platform/beneath_root.hpp"
#include "platform/child_path.hpp"
#include "platform/job_tree.hpp"
#include "platform/outside_file.hpp"
#include "process/utf8_text.hpp"
#include "records/record_helpers.hpp"
#include "workspace/internal/glob_patterns.hpp"
#include "workspace/internal/remote_scripts.hpp"
#include "workspace/internal/search_regex.hpp"
#include "workspace/internal/workspace_walk.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::workspace {

namespace {

constexpr std::size_t kPreviewLineChars = 180;
// The first read of a file, enough to see a binary file's NUL.
constexpr std::size_t kFirstReadBytes = 64 * 1024;
constexpr std::size_t kPreviewBefore = 45;
constexpr std::size_t kPreviewAfter = 90;
constexpr std::string_view kEllipsis = "\u2026";

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += is_continuation(c) ? 0 : 1;
  return n;
}

// Byte offset of character `chars` of valid UTF-8 `text` (its size past the end).
std::size_t char_offset(std::string_view text, std::size_t chars) {
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    if (chars-- == 0) return i;
  }
  return text.size();
}

std::size_t char_size_at(std::string_view text, std::size_t i) {
  std::size_t n = 1;
  while (i + n < text.size() && is_continuation(text[i + n])) ++n;
  return n;
}

// What one file gave: its matches counted up to the total limit, the first
// ones recorded. `failed` holds the engine's message when it gave up.
struct FileMatches {
  std::uint64_t count = 0;
  std::vector<WorkspaceTextSearchMatch> recorded;
  std::string failed;
  bool searched = false;
};

class LineMatcher {
 public:
  explicit LineMatcher(const SearchRegex& regex) : matcher_(regex) {}

  // Every non-overlapping match of one line, left to right; an empty match
  // right where the one before ended is not counted. False once the file has
  // as many matches as the whole search may count, or the engine gave up.
  bool match_line(std::string_view line, std::uint64_t line_number, FileMatches& out) {
    std::size_t from = 0;
    std::size_t last_end = std::string_view::npos;
    while (from <= line.size()) {
      auto found = matcher_.find(line, from);
      if (!found) {
        out.failed = found.error();
        return false;
      }
      if (!*found) break;
      const SearchSpan span = **found;
      if (span.start == span.end && span.start == last_end) {
        if (span.start >= line.size()) break;
        from = span.start + char_size_at(line, span.start);
        continue;
      }
      if (out.recorded.size() < kMaxRecordedMatchesPerFile) record(line, line_number, span, out);
      if (++out.count >= kMaxTextMatches) return false;
      if (span.end > span.start) {
        from = last_end = span.end;
      } else {
        if (span.end >= line.size()) break;
        from = span.end + char_size_at(line, span.end);
        last_end = std::string_view::npos;
      }
    }
    return true;
  }

  // Whole-buffer search for where a match may start, for patterns whose every
  // match in a line is also a match at the same place in the buffer.
  Expected<std::optional<SearchSpan>> find_in_buffer(std::string_view text, std::size_t from) {
    return matcher_.find(text, from);
  }

 private:
  static void record(std::string_view line, std::uint64_t line_number, SearchSpan span, FileMatches& out) {
    const std::size_t start = count_chars(line.substr(0, span.start));
    const std::size_t end = start + count_chars(line.substr(span.start, span.end - span.start));
    out.recorded.push_back({line_number, start + 1, end + 1, local_match_preview(line, start, end)});
  }

  SearchMatcher matcher_;
};

std::string_view without_cr(std::string_view line) {
  return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}

// Searches decoded text line by line. With `prefilter` the whole buffer is
// searched for the next match first and only the line it starts in is then
// matched on its own, so lines without a match cost nothing extra.
void search_text(std::string_view text, LineMatcher& matcher, bool prefilter, FileMatches& out) {
  std::size_t line_start = 0;
  std::uint64_t line_number = 1;
  while (line_start < text.size()) {
    if (prefilter) {
      auto found = matcher.find_in_buffer(text, line_start);
      if (!found) {
        out.failed = found.error();
        return;
      }
      if (!*found) return;
      // Move to the line the candidate starts in.
      const std::size_t at = (*found)->start;
      const std::size_t last_lf = at == line_start ? std::string_view::npos : text.rfind('\n', at - 1);
      if (last_lf != std::string_view::npos && last_lf >= line_start) {
        line_number += static_cast<std::uint64_t>(
            std::count(text.begin() + static_cast<std::ptrdiff_t>(line_start),
                       text.begin() + static_cast<std::ptrdiff_t>(last_lf + 1), '\n'));
        line_start = last_lf + 1;
      }
    }
    const std::size_t lf = text.find('\n', line_start);
    const std::size_t line_end = lf == std::string_view::npos ? text.size() : lf;
    if (!matcher.match_line(without_cr(text.substr(line_start, line_end - line_start)), line_number, out))
      return;
    if (lf == std::string_view::npos) return;
    line_start = lf + 1;
    ++line_number;
  }
}

// One opened file read whole into `buffer`; false when it is skipped (unreadable,
// not a regular file, too large when `check_size`, or holding a NUL byte).
bool read_searched_file(Expected<OutsideFile> file, bool check_size, std::string& buffer) {
  if (!file) return false;
  if (check_size && file->size > kMaxSearchedFileBytes) return false;
  buffer.resize(static_cast<std::size_t>(file->size));
  std::size_t got = 0;
  std::size_t checked = 0;
  for (;;) {
    if (got == buffer.size()) buffer.resize(buffer.size() + 4096);
    const ssize_t n = ::read(file->fd.get(), buffer.data() + got,
                             std::min(buffer.size() - got, got == 0 ? kFirstReadBytes : buffer.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    // A binary file shows a NUL early; the rest of it is then not read.
    if (std::memchr(buffer.data() + checked, 0, got - checked) != nullptr) return false;
    checked = got;
    // The listed size read is the file as the search sees it; only a file
    // listed empty (which may still give bytes) is read to its end.
    if (got == static_cast<std::size_t>(file->size) && got > 0) break;
  }
  buffer.resize(got);
  return true;
}

char fold_ascii_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool holds_needle(std::string_view text, const std::string& needle, bool any_case) {
  if (!any_case) return ::memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
  // Horspool's search with ASCII letters folded; the needle is lower case.
  const std::size_t n = needle.size();
  if (n == 0 || text.size() < n) return n == 0;
  std::size_t skip[256];
  std::fill(std::begin(skip), std::end(skip), n);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const auto c = static_cast<unsigned char>(needle[i]);
    skip[c] = n - 1 - i;
    if (c >= 'a' && c <= 'z') skip[c - 'a' + 'A'] = n - 1 - i;
  }
  for (std::size_t at = 0; at + n <= text.size();) {
    std::size_t k = n;
    while (k > 0 && fold_ascii_char(text[at + k - 1]) == needle[k - 1]) --k;
    if (k == 0) return true;
    at += skip[static_cast<unsigned char>(text[at + n - 1])];
  }
  return false;
}

struct SearchPlan {
  const WorkspaceWalk* walk = nullptr;
  std::vector<WalkedItem> files;
  const SearchRegex* regex = nullptr;
  bool prefilter = false;
  // A literal's bytes that every matching file holds as they are; files
  // without them are not decoded or matched.
  std::string needle;
  bool needle_any_case = false;
  const GlobList* include = nullptr;
  const GlobList* exclude = nullptr;
};

// The bytes every file that matches a literal query holds: the query itself
// when it has no U+FFFD (a file's invalid bytes are matched as that), and in
// any case only an ASCII query without the letters Unicode also folds from
// other characters (k and s).
void plan_needle(const TextSearchRequest& request, const std::string& query, SearchPlan& plan) {
  if (request.is_regex || query.find("\xEF\xBF\xBD") != std::string::npos) return;
  if (!request.case_sensitive) {
    for (const char c : query)
      if (static_cast<unsigned char>(c) >= 0x80 || fold_ascii_char(c) == 'k' || fold_ascii_char(c) == 's')
        return;
  }
  plan.needle = query;
  plan.needle_any_case = !request.case_sensitive;
  if (plan.needle_any_case)
    for (char& c : plan.needle) c = fold_ascii_char(c);
}

// The file of `item` as the search reads it, or "" when it is passed over:
// too large by its listed size, or a link whose file lies outside the root.
std::string searched_path(const SearchPlan& plan, const WalkedItem& item) {
  std::string path = child_path(item.folder->real_path, item.entry->file_name());
  // A file that is no link has its size checked where it is opened.
  if (!item.entry->is_link) return path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) > kMaxSearchedFileBytes)
    return {};
  auto real = canonical_path(path);
  return real && is_within_root(plan.walk->root, *real) ? std::move(*real) : std::string();
}

// The folder a worker last opened files in: the walk gives a folder's files
// one after another, and opening each from the root again, one folder at a
// time through no link, cost more than reading it.
struct OpenFolder {
  const WalkedFolder* folder = nullptr;
  std::optional<UniqueFd> fd;
};

// The walked file, opened through no link: in its folder as the walk found it,
// or, for a link, the real path it names.
Expected<OutsideFile> open_searched_file(const WalkedItem& item, const std::string& path, OpenFolder& open) {
  if (item.entry->is_link) return open_canonical_file(path);
  if (open.folder != item.folder) {
    open.folder = item.folder;
    auto fd = open_canonical_folder(item.folder->real_path);
    open.fd = fd ? std::optional<UniqueFd>(std::move(*fd)) : std::nullopt;
    if (!fd) return std::move(fd).take_error();
  }
  if (!open.fd) return Error{"the folder could not be opened"};
  return open_outside_file_at(open.fd->get(), std::string(item.entry->file_name()));
}

void search_file(const SearchPlan& plan, const WalkedItem& item, LineMatcher& matcher, std::string& buffer,
                 OpenFolder& open, FileMatches& out) {
  out.searched = true;
  if (item.entry->path.empty() || !glob_filters_pass(item.entry->path, *plan.include, *plan.exclude)) return;
  const std::string path = searched_path(plan, item);
  if (path.empty() || !read_searched_file(open_searched_file(item, path, open), !item.entry->is_link, buffer))
    return;
  if (!plan.needle.empty() && !holds_needle(buffer, plan.needle, plan.needle_any_case)) return;
  if (process::is_valid_utf8(buffer)) {
    search_text(buffer, matcher, plan.prefilter, out);
  } else {
    search_text(process::decode_utf8_lossy(buffer), matcher, plan.prefilter, out);
  }
}

// The files searched on several threads, each answer kept by the file's place
// in walk order; once the files before some point already hold every match
// the search may count, the files after it are not read.
std::vector<FileMatches> search_files(const SearchPlan& plan) {
  const std::size_t n = plan.files.size();
  std::vector<FileMatches> results(n);
  std::vector<char> done(n, 0);
  std::mutex mutex;
  std::size_t frontier = 0;
  std::uint64_t total = 0;
  std::atomic<std::size_t> stop_after{n};
  std::atomic<std::size_t> next{0};
  constexpr std::size_t kChunk = 8;

  const unsigned threads = std::max<unsigned>(1, job_tree_threads(0));
  for_each_piece(
      threads, threads,
      [&](std::size_t, std::size_t) {
        LineMatcher matcher(*plan.regex);
        std::string buffer;
        OpenFolder open;
        for (;;) {
          const std::size_t begin = next.fetch_add(kChunk);
          if (begin >= n || begin > stop_after.load()) return;
          const std::size_t end = std::min(n, begin + kChunk);
          for (std::size_t i = begin; i < end && i <= stop_after.load(); ++i)
            search_file(plan, plan.files[i], matcher, buffer, open, results[i]);
          std::lock_guard<std::mutex> lock(mutex);
          for (std::size_t i = begin; i < end; ++i) done[i] = 1;
          while (frontier < n && done[frontier] && stop_after.load() == n) {
            const FileMatches& r = results[frontier];
            total += r.count;
            if (total >= kMaxTextMatches || !r.failed.empty()) stop_after.store(frontier);
            ++frontier;
          }
        }
      },
      1);
  return results;
}

Expected<SearchRegex> compile_search_pattern(const TextSearchRequest& request, std::string_view query) {
  std::string pattern = request.is_regex ? std::string(query) : escape_search_literal(query);
  if (request.whole_word) pattern = "\\b(?:" + pattern + ")\\b";
  auto regex = SearchRegex::compile(pattern, !request.case_sensitive);
  if (!regex) return Error{"Invalid search pattern: " + regex.error()};
  return regex;
}

}  // namespace

std::string local_match_preview(std::string_view line, std::size_t start, std::size_t end) {
  const std::size_t n = count_chars(line);
  if (n <= kPreviewLineChars) return records::trim_unicode_whitespace(line);
  const std::size_t from = start > kPreviewBefore ? start - kPreviewBefore : 0;
  const std::size_t to = std::min(n, end + kPreviewAfter);
  const std::size_t a = char_offset(line, from);
  const std::size_t b = char_offset(line, to);
  std::string out;
  if (start > kPreviewBefore) out += kEllipsis;
  out.append(line.substr(a, b - a));
  if (end + kPreviewAfter < n) out += kEllipsis;
  return records::trim_unicode_whitespace(out);
}

Expected<WorkspaceTextSearchResponse> search_local_workspace_text(const std::string& workspace_root,
                                                                  const TextSearchRequest& request) {
  WorkspaceTextSearchResponse response;
  struct stat st {};
  if (::stat(workspace_root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return response;
  const std::string query = records::trim_unicode_whitespace(request.query);
  if (query.empty()) return Error{"Search query cannot be empty."};
  auto regex = compile_search_pattern(request, query);
  if (!regex) return Error{regex.error()};
  auto include = compile_glob_list(request.include_pattern);
  if (!include) return Error{include.error()};
  auto exclude = compile_glob_list(request.exclude_pattern);
  if (!exclude) return Error{exclude.error()};
  auto root = canonical_path(workspace_root);
  if (!root) return Error{root.error()};

  WorkspaceWalkOptions options;
  options.skip_directory = is_ignored_directory_name;
  auto walk = walk_workspace(*root, options);
  if (!walk) return Error{walk.error()};

  SearchPlan plan;
  plan.walk = &*walk;
  for (const WalkedItem& item : items_in_walk_order(*walk))
    if (!item.entry->is_directory) plan.files.push_back(item);
  plan.regex = &*regex;
  plan.prefilter = !request.is_regex || matches_alike_in_whole_text(query);
  plan_needle(request, query, plan);
  plan.include = &*include;
  plan.exclude = &*exclude;

  std::vector<FileMatches> results = search_files(plan);
  for (std::size_t i = 0; i < results.size() && !response.limit_hit; ++i) {
    FileMatches& r = results[i];
    if (!r.failed.empty()) return Error{"Invalid search pattern: " + r.failed};
    const std::uint64_t count = std::min(r.count, kMaxTextMatches - response.match_count);
    response.match_count += count;
    if (response.match_count >= kMaxTextMatches) response.limit_hit = true;
    if (count == 0) continue;
    if (r.recorded.size() > count) r.recorded.resize(static_cast<std::size_t>(count));
    response.files.push_back({std::string(plan.files[i].entry->path), count, std::move(r.recorded)});
  }
  response.file_count = response.files.size();
  return response;
}

Expected<WorkspaceTextSearchResponse> search_target_workspace_text(const process::WorkspaceTarget& target,
                                                                   const TextSearchRequest& request) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target))
    return search_local_workspace_text(local->root, request);
  auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
  auto value = process::run_workspace_python_helper(
      target, scripts::item_script(scripts::search_workspace_text_py),
      {request.query, flag(request.case_sensitive), flag(request.whole_word), flag(request.is_regex),
       request.include_pattern.value_or(""), request.exclude_pattern.value_or("")});
  if (!value) return Error{value.error()};
  auto response = records::read_json_value<WorkspaceTextSearchResponse>(*value);
  if (!response) return Error{"Failed to decode remote text search results: " + response.error()};
  return response;
}

Expected<WorkspaceTextSearchResponse> search_workspace_text(
    core::AppStore& store, const std::string& project_root, const std::string& query, bool case_sensitive,
    bool whole_word, bool is_regex, const std::optional<std::string>& include_pattern,
    const std::optional<std::string>& exclude_pattern, const std::optional<std::string>& workspace_id) {
  auto target =
      process::resolve_workspace_target(core::workspace_target_sources(store), workspace_id, project_root);
  if (!target) return Error{target.error()};
  return search_target_workspace_text(*target, TextSearchRequest{query, case_sensitive, whole_word, is_regex,
                                                                 include_pattern, exclude_pattern});
}

}  // namespace quarrow::workspace
