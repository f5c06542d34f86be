#include "git/git_panel.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>

#include "core/workspace_sources.hpp"
#include "git/git_runner.hpp"
#include "git/git_text.hpp"
#include "git/work_tree_paths.hpp"
#include "git/work_tree_watch.hpp"
#include "platform/outside_file.hpp"
#include "platform/path_text.hpp"
#include "process/target_cancel.hpp"
#include "records/case_mapping.hpp"

namespace quarrow::git {

namespace {

// Lines of an untracked file, read in pieces: the line feeds, and one more when
// the last byte is not one. Decoding and CR LF pairs change neither count.
std::uint32_t untracked_line_count(const std::string& root, const std::string& path) {
  auto file = open_work_tree_file(root, path);
  if (!file) return 0;
  std::uint64_t lines = 0;
  bool any = false;
  char last = '\n';
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(file->fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 0;
    if (n == 0) break;
    any = true;
    lines += static_cast<std::uint64_t>(std::count(buf, buf + n, '\n'));
    last = buf[n - 1];
  }
  if (any && last != '\n') ++lines;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(lines, UINT32_MAX));
}

void sort_by_path(std::vector<GitFileStatus>& files) {
  std::vector<std::pair<std::string, GitFileStatus>> keyed;
  keyed.reserve(files.size());
  for (auto& f : files)
    keyed.emplace_back(records::to_unicode_case(f.path, records::UnicodeCase::Lower), std::move(f));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  files.clear();
  for (auto& k : keyed) files.push_back(std::move(k.second));
}

// The branch `branch --show-current` names ("HEAD" when it names none), read
// from the status header: "main...origin/main [ahead 1]", "No commits yet on
// main", "HEAD (no branch)". Nothing for a form it cannot vouch for, such as
// a HEAD outside refs/heads, which the header writes whole.
std::optional<std::string> branch_of_status_header(std::string_view header) {
  if (header == "HEAD (no branch)") return "HEAD";
  for (const std::string_view unborn : {"No commits yet on ", "Initial commit on "})
    if (header.substr(0, unborn.size()) == unborn) header.remove_prefix(unborn.size());
  const std::string_view name = header.substr(0, std::min(header.find("..."), header.find(' ')));
  if (name.empty() || name.substr(0, 5) == "refs/") return std::nullopt;
  return std::string(name);
}

LineCounts counts_of(const NumstatMap& map, const std::string& path) {
  const auto it = map.find(path);
  return it == map.end() ? LineCounts{0, 0} : it->second;
}

}  // namespace

// "XY path", a rename or copy followed by its old path.
std::vector<GitStatusEntry> parse_git_status_listing(std::string_view listing) {
  const auto fields = terminated_fields(listing, '\0');
  std::vector<GitStatusEntry> entries;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view field = fields[i];
    if (trim_text(field).empty()) continue;
    GitStatusEntry e;
    e.x = field[0];
    e.y = field.size() > 1 ? field[1] : ' ';
    std::string_view raw = field.size() > 3 ? field.substr(3) : std::string_view();
    if (field.size() < 3) raw = field;
    const bool moved = e.x == 'R' || e.x == 'C' || e.y == 'R' || e.y == 'C';
    if (moved && i + 1 < fields.size()) e.previous_path = std::string(fields[++i]);
    if (raw.empty()) continue;
    e.path = std::string(raw);
    entries.push_back(std::move(e));
  }
  return entries;
}

NumstatMap parse_git_numstat(std::string_view listing) {
  NumstatMap map;
  const auto fields = terminated_fields(listing, '\0');
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view field = fields[i];
    const std::size_t tab1 = field.find('\t');
    if (tab1 == std::string_view::npos) continue;
    const std::size_t tab2 = field.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) continue;
    const LineCounts counts{unsigned_or_zero<std::uint32_t>(field.substr(0, tab1)),
                            unsigned_or_zero<std::uint32_t>(field.substr(tab1 + 1, tab2 - tab1 - 1))};
    std::string_view path = field.substr(tab2 + 1);
    if (path.empty()) {
      // A rename: the old path and the new one follow as fields of their own.
      if (i + 2 >= fields.size()) break;
      path = fields[i + 2];
      i += 2;
    }
    if (path.empty()) continue;
    map[std::string(path)] = counts;
  }
  return map;
}

std::string git_status_word(char code) {
  switch (code) {
    case 'A':
      return "added";
    case 'D':
      return "deleted";
    case 'R':
      return "renamed";
    default:
      return "modified";
  }
}

bool is_git_repository(const process::WorkspaceTarget& target) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target)) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(local->root) / ".git", ec) && !ec;
  }
  return capture_git_on_target(target, {"rev-parse", "--git-dir"}).has_value();
}

std::optional<std::string> panel_failure(const GitPanelData& panel) {
  if (panel.is_git_repo || panel.file_status == kNoRepositoryStatus) return std::nullopt;
  return panel.file_status;
}

GitPanelData parse_git_status(const process::WorkspaceTarget& target) {
  GitPanelData panel;
  const auto* local = std::get_if<process::LocalTarget>(&target);
  // The status names the branch too; counting how far it is from its
  // upstream is left out here (SSH hosts may run a git too old to be told).
  std::vector<std::string> status = {"status", "--porcelain", "-z", "--branch"};
  if (local) status.push_back("--no-ahead-behind");
  const std::vector<std::vector<std::string>> listings = {
      status,
      {"-c", std::string(kBigFileOption), "-c", std::string(kCountOnlyOption), "diff", "--cached",
       "--numstat", "--find-renames", "-z"},
      {"-c", std::string(kBigFileOption), "-c", std::string(kCountOnlyOption), "diff", "--numstat",
       "--find-renames", "-z"}};
  std::vector<Expected<process::TargetRunOutput>> runs;
  if (local) {
    if (is_git_repository(target)) runs = run_git_outputs(target, listings, GitOutput::paths);
  } else {
    // Over SSH each run is a connection: a status git gives shows the folder
    // is a repository without asking.
    runs.push_back(run_git_output(target, listings[0], GitOutput::paths));
    // Stopped from the page, or the host could not be reached or answer: the
    // rest would wait on the same host, and the panel says why.
    if (!runs[0]) {
      panel.file_status = runs[0].error();
      return panel;
    }
    if ((runs[0] && runs[0]->success) || is_git_repository(target))
      for (std::size_t i = 1; i < listings.size(); ++i)
        runs.push_back(run_git_output(target, listings[i], GitOutput::paths));
  }
  if (runs.size() < listings.size()) {
    panel.file_status = kNoRepositoryStatus;
    return panel;
  }
  // A listing that failed or was ended is no answer: the panel says why, in
  // git's words, instead of showing a clean tree.
  for (const auto& run : runs) {
    if (!run) {
      panel.file_status = run.error();
      return panel;
    }
    if (!run->success) {
      panel.file_status = process::command_failure_text(*run, "git command failed");
      return panel;
    }
  }
  std::string_view listing = runs[0]->stdout_text;
  std::optional<std::string> branch;
  if (listing.substr(0, 3) == "## ") {
    const std::size_t end = listing.find('\0');
    branch =
        branch_of_status_header(listing.substr(3, end == std::string_view::npos ? listing.size() : end - 3));
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
  }
  panel.branch =
      branch ? *branch : capture_git_trimmed_on_target(target, {"branch", "--show-current"}).value_or("HEAD");
  const NumstatMap staged = parse_git_numstat(runs[1]->stdout_text);
  const NumstatMap unstaged = parse_git_numstat(runs[2]->stdout_text);

  for (auto& e : parse_git_status_listing(listing)) {
    if (e.x != ' ' && e.x != '?') {
      const auto [added, deleted] = counts_of(staged, e.path);
      panel.staged_files.push_back({e.path, git_status_word(e.x), e.previous_path, added, deleted});
    }
    const bool untracked = e.x == '?' || e.y == '?';
    if (untracked || e.y != ' ') {
      auto [added, deleted] = counts_of(unstaged, e.path);
      if (untracked && added == 0 && local) added = untracked_line_count(local->root, path_from_page(e.path));
      panel.unstaged_files.push_back(
          {e.path, untracked ? "added" : git_status_word(e.y), e.previous_path, added, deleted});
    }
  }
  sort_by_path(panel.staged_files);
  sort_by_path(panel.unstaged_files);
  for (const auto* list : {&panel.staged_files, &panel.unstaged_files})
    for (const auto& f : *list) panel.recent_changes.push_back({f.path, f.status, f.previous_path});
  const std::size_t n = panel.staged_files.size() + panel.unstaged_files.size();
  panel.file_status =
      n == 0 ? "No changes" : std::to_string(n) + (n == 1 ? " file changed" : " files changed");
  panel.is_git_repo = true;
  return panel;
}

Expected<process::WorkspaceTarget> resolve_git_target(const core::AppStore& store,
                                                      const std::string& project_root,
                                                      const std::optional<std::string>& workspace_id) {
  auto target =
      process::resolve_workspace_target(core::workspace_target_sources(store), workspace_id, project_root);
  if (!target) return target;
  // A folder git cannot enter is not "not a repository": say why.
  if (auto folder = process::require_workspace_folder(*target); !folder) return Error{folder.error()};
  return target;
}

Expected<GitPanelData> get_git_panel(core::AppStore& store, const std::string& project_root,
                                     const std::optional<std::string>& workspace_id) {
  auto target = resolve_git_target(store, project_root, workspace_id);
  if (!target) return std::move(target).take_error();
  // A page that reads the panel still follows the tree.
  if (std::holds_alternative<process::RemoteTarget>(*target)) renew_work_tree_watch(store, project_root);
  GitPanelData panel = parse_git_status(*target);
  if (auto why = panel_failure(panel)) return Error{*why};
  return panel;
}

}  // namespace quarrow::git
