#include "git/git_file_diff.hpp"

#include <algorithm>

#include "git/git_panel.hpp"
#include "git/git_runner.hpp"
#include "git/git_text.hpp"
#include "git/work_tree_paths.hpp"
#include "workspace/git_file_reads.hpp"

namespace quarrow::git {

namespace {

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// git's bytes of HEAD's version of a file; nothing when it has none.
std::optional<std::string> head_bytes(const process::WorkspaceTarget& target, const std::string& path) {
  auto spec = git_command_on_target(target, {"show", "HEAD:" + forward_slashes(path)});
  if (!spec) return std::nullopt;
  auto ran = process::run_to_completion(std::move(*spec));
  if (!ran || ran->exit_code != 0) return std::nullopt;
  return std::move(ran->stdout_bytes);
}

}  // namespace

std::string diff_language(std::string_view path) {
  std::string p = forward_slashes(std::string(path));
  for (auto& c : p)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (p.size() < 3) return "plaintext";
  static const std::pair<const char*, const char*> kTable[] = {
      {".tsx", "typescript"}, {".ts", "typescript"}, {".jsx", "javascript"}, {".js", "javascript"},
      {".rs", "rust"},        {".json", "json"},     {".md", "markdown"},    {".css", "css"},
      {".html", "html"},      {".htm", "html"},      {".yml", "yaml"},       {".yaml", "yaml"},
      {".toml", "toml"},      {".sh", "shell"}};
  for (const auto& [end, language] : kTable)
    if (ends_with(p, end)) return language;
  return "plaintext";
}

Expected<GitFileDiffResponse> file_diff_on_target(const process::WorkspaceTarget& target,
                                                  const std::string& path) {
  const GitPanelData panel = parse_git_status(target);
  if (!panel.is_git_repo) return Error{"Workspace is not a Git repository."};
  const auto entry = std::find_if(panel.recent_changes.begin(), panel.recent_changes.end(),
                                  [&](const GitFileChange& c) { return c.path == path; });
  if (entry == panel.recent_changes.end()) return Error{"File is no longer changed."};

  GitFileDiffResponse r;
  r.path = entry->path;
  r.status = entry->status;
  r.previous_path = entry->previous_path;
  const bool added = r.status == "added";
  std::vector<std::vector<std::string>> candidates = {
      {"diff", "HEAD", "--", path}, {"diff", "--cached", "--", path}, {"diff", "--", path}};
  if (added) candidates.insert(candidates.begin(), {"diff", "--cached", "--", path});
  for (const auto& args : candidates) {
    auto out = capture_git_on_target(target, args);
    if (out && !trim_text(*out).empty()) {
      r.diff = std::move(*out);
      break;
    }
  }
  const auto* local = std::get_if<process::LocalTarget>(&target);
  if (r.diff.empty()) {
    if (!added) {
      r.diff = "No diff available for this file.";
    } else if (local) {
      r.diff = workspace::build_untracked_file_patch(local->root, path);
    } else {
      r.diff = "No diff available for this remote file.";
    }
  }
  r.language = diff_language(path);
  if (!local) {
    r.is_binary = r.diff.find("Binary files") != std::string::npos;
    return r;
  }
  std::optional<std::string> old_bytes =
      added ? std::optional<std::string>("") : head_bytes(target, r.previous_path.value_or(r.path));
  std::optional<std::string> new_bytes =
      r.status == "deleted" ? std::optional<std::string>("") : read_work_tree_file(local->root, r.path);
  const auto has_zero = [](const std::optional<std::string>& b) {
    return b && b->find('\0') != std::string::npos;
  };
  r.is_binary = has_zero(old_bytes) || has_zero(new_bytes);
  if (!r.is_binary) {
    if (old_bytes) r.original_content = workspace::decode_text_lf(*old_bytes);
    if (new_bytes) r.modified_content = workspace::decode_text_lf(*new_bytes);
  }
  return r;
}

Expected<GitFileDiffResponse> get_git_file_diff(core::AppStore& store, const std::string& project_root,
                                                const std::string& path,
                                                const std::optional<std::string>& workspace_id) {
  auto target = resolve_git_target(store, project_root, workspace_id);
  if (!target) return std::move(target).take_error();
  return file_diff_on_target(*target, path);
}

}  // namespace quarrow::git
