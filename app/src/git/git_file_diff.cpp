#include "git/git_file_diff.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>

#include "git/git_panel.hpp"
#include "git/git_runner.hpp"
#include "git/git_text.hpp"
#include "git/patch_chunks.hpp"
#include "git/work_tree_paths.hpp"
#include "platform/ascii_text.hpp"
#include "platform/path_text.hpp"
#include "workspace/git_file_reads.hpp"

namespace quarrow::git {

namespace {

// Texts of a file the answer carries for the side-by-side view; a longer one
// is left out (the diff still shows).
constexpr std::size_t kDiffContentLimit = std::size_t{16} << 20;

// A diff is kept one byte past what is shown, so a longer one is known as such.
std::size_t cap_for(const std::vector<std::string>& args) {
  return !args.empty() && args.front() == "diff" ? kDiffTextLimit + 1 : kDiffContentLimit;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Status listings name paths in the page's form; everything else is text.
GitOutput listing_form(const std::vector<std::string>& args) {
  return !args.empty() && args[0] == "status" ? GitOutput::paths : GitOutput::text;
}

bool moved_code(char c) { return c == 'A' || c == 'D' || c == 'R' || c == 'C'; }

// The panel's entry for `path` found in the status of that path alone, when
// that gives what the whole status gives (`sure`). It cannot tell where the
// path may be one end of a rename or copy (added or deleted), where it is
// untracked inside a folder the whole status lists as one entry, nor where it
// is not listed at all.
struct Lookup {
  bool sure = false;
  std::optional<GitFileChange> entry;
};

Lookup narrow_lookup(const process::WorkspaceTarget& target, const std::string& path,
                     const Expected<process::TargetRunOutput>& status) {
  if (!status || !status->success) return {};
  const auto entries = parse_git_status_listing(status->stdout_text);
  const auto e =
      std::find_if(entries.begin(), entries.end(), [&](const GitStatusEntry& s) { return s.path == path; });
  if (e == entries.end()) return {};
  if (moved_code(e->x) || moved_code(e->y)) return {};
  const bool untracked = e->x == '?' || e->y == '?';
  if (untracked) {
    std::string_view item = path;
    while (!item.empty() && item.back() == '/') item.remove_suffix(1);
    const std::size_t slash = item.rfind('/');
    if (slash != std::string_view::npos) {
      const std::string folder(item.substr(0, slash + 1));
      const auto tracked = capture_git_on_target(target, {"ls-files", "-z", "--", literal_pathspec(folder)});
      if (!tracked || tracked->empty()) return {};
    }
  }
  if (e->x != ' ' && !untracked) return {true, GitFileChange{path, git_status_word(e->x), e->previous_path}};
  return {true, GitFileChange{path, untracked ? "added" : git_status_word(e->y), e->previous_path}};
}

// The answer for a diff over the bounds: its status and counts, no text.
GitFileDiffResponse too_large_diff(const process::WorkspaceTarget& target, GitFileDiffResponse r,
                                   const std::vector<std::string>& diff_args, const std::string& path) {
  r.diff.clear();
  r.too_large = true;
  r.language = diff_language(path);
  // The counts alone: git's own work, a few lines kept.
  std::vector<std::string> args = diff_args;
  args.insert(args.begin() + 1, "--numstat");
  const auto counted = run_git_output(target, args, kDiffContentLimit);
  if (counted && counted->success) {
    const std::string_view line = counted->stdout_text;
    const std::size_t tab = line.find('\t');
    const std::size_t tab2 = tab == std::string_view::npos ? tab : line.find('\t', tab + 1);
    std::uint64_t added = 0, removed = 0;
    if (tab2 != std::string_view::npos &&
        std::from_chars(line.data(), line.data() + tab, added).ec == std::errc() &&
        std::from_chars(line.data() + tab + 1, line.data() + tab2, removed).ec == std::errc()) {
      r.additions = added;
      r.deletions = removed;
    }
  }
  return r;
}

bool shown_was_cut(const std::map<std::vector<std::string>, Expected<process::TargetRunOutput>>& ran,
                   const GitFileDiffResponse& r) {
  const auto it = ran.find({"show", "HEAD:" + path_from_page(r.previous_path.value_or(r.path))});
  return it != ran.end() && it->second && it->second->cut;
}

// The size of the work tree's file, or the largest size when it cannot be told.
std::uint64_t work_tree_size(const std::string& root, const std::string& path) {
  const auto file = open_work_tree_file(root, path);
  return file ? file->size : UINT64_MAX;
}

}  // namespace

std::string diff_language(std::string_view path) {
  const std::string p = ascii_lower(path);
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
                                                  const std::string& listed_path) {
  // Git is asked about the name's bytes; the answer names it as the panel does.
  const std::string path = path_from_page(listed_path);
  const auto* local = std::get_if<process::LocalTarget>(&target);
  if (local && !is_git_repository(target)) return Error{"Workspace is not a Git repository."};
  // The runs of this answer by their arguments: a command the candidates
  // name twice runs once.
  // No run keeps more than a diff shows or a text the answer carries: a
  // diff cut there is too large to show, a text is left out.
  std::map<std::vector<std::string>, Expected<process::TargetRunOutput>> ran;
  const auto run = [&](const std::vector<std::string>& args) -> const Expected<process::TargetRunOutput>& {
    auto it = ran.find(args);
    if (it == ran.end())
      it = ran.emplace(args, run_git_output(target, args, cap_for(args), listing_form(args))).first;
    return it->second;
  };
  const auto succeeded = [](const Expected<process::TargetRunOutput>& out) { return out && out->success; };
  const auto answered = [](const Expected<process::TargetRunOutput>& out) {
    return out && (out->success || out->cut);
  };
  const std::vector<std::string> head_diff = {"diff", "HEAD", "--", literal_pathspec(path)};
  const std::vector<std::string> head_show = {"show", "HEAD:" + path};

  // A file changed in place, the most common, needs only its diff against
  // HEAD and its HEAD text; the status runs only when the diff cannot tell.
  Lookup found;
  if (path.find('\0') == std::string::npos) {
    std::vector<std::vector<std::string>> first = {head_diff};
    if (local) first.push_back(head_show);
    // Both at once (one after the other over SSH), under the larger cap.
    auto outputs = run_git_outputs(target, first, kDiffContentLimit);
    for (std::size_t i = 0; i < first.size(); ++i) ran.emplace(first[i], std::move(outputs[i]));
    const auto& diff = ran.at(head_diff);
    if (answered(diff) && changed_in_place(diff->stdout_text, path)) {
      found = {true, GitFileChange{listed_path, "modified", std::nullopt}};
    } else {
      const auto& status = run({"status", "--porcelain", "-z", "--", literal_pathspec(path)});
      // Over SSH a status git gives shows the folder is a repository.
      if (!local && !succeeded(status) && !is_git_repository(target))
        return Error{"Workspace is not a Git repository."};
      found = narrow_lookup(target, listed_path, status);
    }
  }
  if (!found.sure) {
    const GitPanelData panel = parse_git_status(target);
    if (auto why = panel_failure(panel)) return Error{*why};
    if (!panel.is_git_repo) return Error{"Workspace is not a Git repository."};
    const auto c = std::find_if(panel.recent_changes.begin(), panel.recent_changes.end(),
                                [&](const GitFileChange& change) { return change.path == listed_path; });
    if (c != panel.recent_changes.end()) found.entry = *c;
  }
  if (!found.entry) return Error{"File is no longer changed."};

  GitFileDiffResponse r;
  r.path = found.entry->path;
  r.status = found.entry->status;
  r.previous_path = found.entry->previous_path;
  const bool added = r.status == "added";
  std::vector<std::vector<std::string>> candidates = {
      head_diff, {"diff", "--cached", "--", literal_pathspec(path)}, {"diff", "--", literal_pathspec(path)}};
  if (added) candidates.insert(candidates.begin(), {"diff", "--cached", "--", literal_pathspec(path)});
  const std::vector<std::string>* chosen = nullptr;
  bool cut = false;
  // A run ended at its bound is no answer; a candidate git refuses (no HEAD
  // yet) only gives way to the next.
  std::optional<std::string> ended;
  for (const auto& args : candidates) {
    const auto& out = run(args);
    if (!out && !ended) ended = out.error();
    if (answered(out) && !trim_text(out->stdout_text).empty()) {
      r.diff = out->stdout_text;
      cut = out->cut;
      chosen = &args;
      break;
    }
  }
  if (chosen && patch_too_large(r.diff, cut)) return too_large_diff(target, std::move(r), *chosen, path);
  if (r.diff.empty() && ended) return Error{*ended};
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
  std::optional<std::string> old_bytes;
  if (added) {
    old_bytes = "";
  } else if (const auto& shown = run({"show", "HEAD:" + path_from_page(r.previous_path.value_or(r.path))});
             succeeded(shown)) {
    old_bytes = shown->stdout_text;
  }
  if (shown_was_cut(ran, r)) old_bytes.reset();
  std::optional<std::string> new_bytes;
  if (r.status == "deleted") {
    new_bytes = "";
  } else if (work_tree_size(local->root, path) <= kDiffContentLimit) {
    new_bytes = read_work_tree_file(local->root, path);
  }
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
