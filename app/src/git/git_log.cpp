/*
 * Builds the recent log of a branch with its standing against the upstream, and joins it with the
 * panel into an overview. Log lines are captured from git, split in read_log and parsed one by
 * one; a capture that yields nothing becomes an empty list, not an error. For a local target the
 * overview is put together from these pieces, while an SSH host produces it in one helper run
 * whose JSON is decoded here.
 */
#include "git/git_log.hpp"

#include <charconv>
#include <vector>

#include "git/git_panel.hpp"
#include "git/git_runner.hpp"
#include "git/git_text.hpp"
#include "git/remote_scripts.hpp"
#include "git/work_tree_watch.hpp"

namespace quarrow::git {

namespace {

// The subject comes last because it may itself contain tabs; the parser stops splitting after the
// third.
const std::string kLogFormat = "--pretty=format:%H\t%an\t%ct\t%s";

std::vector<GitLogEntry> read_log(const std::optional<std::string>& listing) {
  std::vector<GitLogEntry> entries;
  if (!listing) return entries;
  std::string_view rest = *listing;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto entry = parse_git_log_line(line)) entries.push_back(std::move(*entry));
    // The last line may have no line feed; it has been parsed by now, so the loop can end.
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return entries;
}

// An empty range adds no argument, and git log then starts from HEAD.
std::vector<GitLogEntry> log_of(const process::WorkspaceTarget& target, const char* count,
                                std::string range = {}) {
  std::vector<std::string> args = {"log", kLogFormat, "-n", count};
  if (!range.empty()) args.push_back(std::move(range));
  return read_log(capture_git_on_target(target, args));
}

}  // namespace

// Needs at least hash, author and time. A line with only two tabs is kept with an empty summary,
// and further tabs after the third stay in the summary.
std::optional<GitLogEntry> parse_git_log_line(std::string_view line) {
  std::string_view pieces[4];
  std::size_t n = 0;
  while (n < 3) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) break;
    pieces[n++] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  pieces[n++] = line;
  if (n < 3) return std::nullopt;
  GitLogEntry entry;
  entry.sha = trim_text(pieces[0]);
  entry.author = trim_text(pieces[1]);
  // Unlike the other readers, a time that is no number drops the line.
  const std::string time = trim_text(pieces[2]);
  // signed_or_zero gives 0 both for a true zero and for text that is no number. The second test
  // tells them apart: "0" is kept, "abc" is dropped.
  if (time.empty() || (signed_or_zero(time) == 0 && time.find_first_not_of("+-0") != std::string::npos))
    return std::nullopt;
  entry.timestamp = signed_or_zero(time);
  entry.summary = n == 4 ? trim_text(pieces[3]) : "";
  return entry;
}

GitLogResponse query_git_log_summary(const process::WorkspaceTarget& target) {
  GitLogResponse log;
  log.entries = log_of(target, "50");
  // Counts the entries just read, so it is at most 50 and not the length of the history.
  log.total = log.entries.size();
  log.upstream = capture_git_trimmed_on_target(
      target, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"});
  // Without an upstream there is nothing to compare, so the counts and both lists keep their
  // initial values.
  if (!log.upstream) return log;
  const std::string& up = *log.upstream;
  // The left side is the upstream, so the first number counts commits only it has: "2 5" means 2
  // behind and 5 ahead.
  if (auto counts = capture_git_on_target(target, {"rev-list", "--left-right", "--count", up + "...HEAD"})) {
    const auto words = whitespace_words(*counts);
    if (!words.empty()) log.behind = unsigned_or_zero<std::uint64_t>(words[0]);
    if (words.size() > 1) log.ahead = unsigned_or_zero<std::uint64_t>(words[1]);
  }
  // These lists stop at 20 entries each while the counts above do not, so ahead can exceed the
  // size of ahead_entries.
  log.ahead_entries = log_of(target, "20", up + "..HEAD");
  log.behind_entries = log_of(target, "20", "HEAD.." + up);
  return log;
}

Expected<GitLogResponse> get_git_log(core::AppStore& store, const std::string& project_root,
                                     const std::optional<std::string>& workspace_id) {
  auto target = resolve_git_target(store, project_root, workspace_id);
  if (!target) return std::move(target).take_error();
  return query_git_log_summary(*target);
}

Expected<GitOverviewResponse> git_overview_on_target(const process::WorkspaceTarget& target) {
  if (std::holds_alternative<process::LocalTarget>(target)) {
    GitOverviewResponse overview;
    // A failed status is no error on this path: the panel carries the reason in file_status, and
    // the log is still read.
    overview.panel = parse_git_status(target);
    overview.log = query_git_log_summary(target);
    return overview;
  }
  auto printed =
      process::run_workspace_python_helper(target, scripts::with_git_reads(scripts::git_overview_py), {});
  if (!printed) return Error{scrub_url_credentials(printed.error())};
  auto overview = records::read_json_value<GitOverviewResponse>(*printed);
  if (!overview) return Error{"Failed to decode remote git overview: " + overview.error()};
  return std::move(*overview);
}

Expected<GitOverviewResponse> get_git_overview(core::AppStore& store, const std::string& project_root,
                                               const std::optional<std::string>& workspace_id) {
  auto target = resolve_git_target(store, project_root, workspace_id);
  if (!target) return std::move(target).take_error();
  // Renewed before the read, so it happens even if the overview then fails.
  if (std::holds_alternative<process::RemoteTarget>(*target)) renew_work_tree_watch(store, project_root);
  return git_overview_on_target(*target);
}

}  // namespace quarrow::git
