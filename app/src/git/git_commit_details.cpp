#include "git/git_commit_details.hpp"

#include <algorithm>
#include <charconv>

#include "git/git_panel.hpp"
#include "git/git_runner.hpp"
#include "git/git_text.hpp"
#include "git/remote_scripts.hpp"
#include "process/utf8_text.hpp"

namespace quarrow::git {

namespace {

constexpr std::uint32_t kDefaultLines = 10000;
constexpr const char* kMetadataFormat =
    "--format=%H%x1f%s%x1f%B%x1f%an%x1f%ae%x1f%cn%x1f%ce%x1f%at%x1f%ct%x1f%P";

struct NameStatus {
  std::string path;
  std::optional<std::string> old_path;
  std::string status;
};

// `diff-tree --name-status -z`: a status field, then one path, or the old and
// the new path of a rename or copy.
std::vector<NameStatus> parse_name_status(std::string_view listing) {
  const auto tokens = terminated_fields(listing, '\0');
  std::vector<NameStatus> entries;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string field = trim_text(tokens[i]);
    if (field.empty()) continue;
    NameStatus e;
    e.status = field.substr(0, 1);
    if (e.status == "R" || e.status == "C") {
      if (i + 2 >= tokens.size()) break;
      e.old_path = forward_slashes(std::string(tokens[i + 1]));
      e.path = forward_slashes(std::string(tokens[i + 2]));
      i += 2;
    } else {
      if (i + 1 >= tokens.size()) break;
      e.path = forward_slashes(std::string(tokens[++i]));
    }
    if (!e.path.empty()) entries.push_back(std::move(e));
  }
  return entries;
}

// Lines end at line feeds; text after the last one is one more line.
void cut_patch(GitCommitFileChange& f, const std::string& patch, std::uint32_t limit) {
  std::uint64_t lines = static_cast<std::uint64_t>(std::count(patch.begin(), patch.end(), '\n'));
  if (!patch.empty() && patch.back() != '\n') ++lines;
  f.line_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(lines, UINT32_MAX));
  if (lines <= limit) {
    f.diff = patch;
    return;
  }
  f.truncated = true;
  std::size_t at = 0;
  for (std::uint32_t n = 0; n < limit; ++n) {
    const std::size_t lf = patch.find('\n', at);
    std::size_t end = lf;
    if (end > at && patch[end - 1] == '\r') --end;
    if (n > 0) f.diff += '\n';
    f.diff.append(patch, at, end - at);
    at = lf + 1;
  }
}

Expected<GitCommitDetails> local_details(const process::WorkspaceTarget& target, const std::string& id,
                                         std::uint32_t limit) {
  auto ran = run_git_output(target, {"show", "--quiet", kMetadataFormat, id});
  if (!ran) return std::move(ran).take_error();
  const process::TargetRunOutput& out = *ran;
  if (!out.success) return Error{process::command_failure_text(out, "Failed to load commit details.")};
  const std::string meta = trim_text(out.stdout_text);
  const auto pieces = split_fields(meta, '\x1f');
  if (pieces.size() < 10) return Error{"Failed to parse commit details."};

  GitCommitDetails d;
  d.sha = trim_text(pieces[0]);
  d.summary = trim_text(pieces[1]);
  d.message = trim_text(pieces[2]);
  d.author = trim_text(pieces[3]);
  d.author_email = trim_text(pieces[4]);
  d.committer = trim_text(pieces[5]);
  d.committer_email = trim_text(pieces[6]);
  d.author_time = signed_or_zero(pieces[7]);
  d.commit_time = signed_or_zero(pieces[8]);
  d.parents = whitespace_words(pieces[9]);

  const auto entries =
      parse_name_status(capture_git_on_target(target, {"diff-tree", "--no-commit-id", "--name-status", "-r",
                                                       "-M", "--root", "-z", id})
                            .value_or(""));
  const NumstatMap counts = parse_git_numstat(
      capture_git_on_target(target, {"show", "--format=", "--numstat", "-M", "-z", id}).value_or(""));
  for (const auto& e : entries) {
    GitCommitFileChange f;
    f.path = e.path;
    f.old_path = e.old_path;
    f.status = e.status;
    if (const auto it = counts.find(e.path); it != counts.end())
      std::tie(f.additions, f.deletions) = it->second;
    d.total_additions += f.additions;
    d.total_deletions += f.deletions;
    f.is_image = is_image_path(f.path);
    // A rename's patch asked with both paths shows the rename, not a new file.
    std::vector<std::string> args = {"show", "--format=", "-M", id, "--"};
    if (e.old_path) args.push_back(*e.old_path);
    args.push_back(e.path);
    const std::string patch = capture_git_on_target(target, args).value_or("");
    f.is_binary = patch.find("Binary files") != std::string::npos ||
                  patch.find("GIT binary patch") != std::string::npos;
    cut_patch(f, patch, limit);
    d.files.push_back(std::move(f));
  }
  return d;
}

}  // namespace

bool is_image_path(std::string_view path) {
  std::string p(path);
  for (auto& c : p)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const char* end : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".tif", ".tiff", ".svg"}) {
    const std::string_view e(end);
    if (p.size() >= e.size() && std::string_view(p).substr(p.size() - e.size()) == e) return true;
  }
  return false;
}

Expected<GitCommitDetails> commit_details_on_target(const process::WorkspaceTarget& target,
                                                    const std::string& commit_hash,
                                                    std::uint32_t max_diff_lines) {
  if (std::holds_alternative<process::RemoteTarget>(target)) {
    auto printed = process::run_workspace_python_helper(target, std::string(scripts::git_commit_details_py),
                                                        {commit_hash, std::to_string(max_diff_lines)});
    if (!printed) return Error{scrub_url_credentials(printed.error())};
    auto details = records::read_json_value<GitCommitDetails>(*printed);
    if (!details) return Error{"Failed to decode remote git commit details: " + details.error()};
    return std::move(*details);
  }
  // Resolved first: git reads the page's text only as a revision to verify.
  auto resolved =
      run_git_output(target, {"rev-parse", "--verify", "--end-of-options", commit_hash + "^{commit}"});
  if (!resolved) return std::move(resolved).take_error();
  if (!resolved->success)
    return Error{process::command_failure_text(*resolved, "Failed to load commit details.")};
  return local_details(target, trim_text(resolved->stdout_text), max_diff_lines);
}

Expected<GitCommitDetails> get_git_commit_details(core::AppStore& store, const std::string& project_root,
                                                  const std::string& commit_hash,
                                                  const std::optional<std::uint32_t>& max_diff_lines,
                                                  const std::optional<std::string>& workspace_id) {
  auto target = resolve_git_target(store, project_root, workspace_id);
  if (!target) return std::move(target).take_error();
  return commit_details_on_target(*target, commit_hash, max_diff_lines.value_or(kDefaultLines));
}

}  // namespace quarrow::git
