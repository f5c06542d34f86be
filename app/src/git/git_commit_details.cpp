#include "git/git_commit_details.hpp"

#include <algorithm>
#include <charconv>

#include "git/git_panel.hpp"
#include "git/git_runner.hpp"
#include "git/git_text.hpp"
#include "git/patch_chunks.hpp"
#include "git/remote_scripts.hpp"
#include "platform/ascii_text.hpp"
#include "process/utf8_text.hpp"

namespace quarrow::git {

namespace {

constexpr std::uint32_t kDefaultLines = 10000;
// What one run of a commit's details keeps: past it the patch holds a file
// too large to show, and the files are asked for one by one.
constexpr std::size_t kWholeCommitCap = std::size_t{16} << 20;
constexpr const char* kMetadataFormat =
    "--format=%H%x1f%s%x1f%B%x1f%an%x1f%ae%x1f%cn%x1f%ce%x1f%at%x1f%ct%x1f%P";
// Every run of a commit's files and patches: a merge's are those of its diff
// against its first parent; other commits are not changed by it.
constexpr const char* kFirstParent = "--diff-merges=first-parent";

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
      e.old_path = std::string(tokens[i + 1]);
      e.path = std::string(tokens[i + 2]);
      i += 2;
    } else {
      if (i + 1 >= tokens.size()) break;
      e.path = std::string(tokens[++i]);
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

// One file's patch, or nothing when it is too large to show.
using FilePatch = std::optional<std::string>;

// What `git show <id> -- <path>` gives for each file, cut from the whole
// patch where that gives the same; else one run per file, none for a file
// whose counts are already over the bound and none kept past it.
std::vector<FilePatch> file_patches(const process::WorkspaceTarget& target, const std::string& id,
                                    const std::vector<NameStatus>& entries, const NumstatMap& counts,
                                    const std::optional<std::string>& whole) {
  std::vector<CommitPatchFile> files;
  for (const auto& e : entries) files.push_back({e.path, e.old_path});
  std::vector<FilePatch> patches;
  if (whole) {
    if (auto split = split_commit_patch(*whole, files)) {
      for (auto& patch : *split) {
        if (patch_too_large(patch, false)) {
          patches.emplace_back();
        } else {
          patches.emplace_back(std::move(patch));
        }
      }
      return patches;
    }
  }
  for (const auto& e : entries) {
    if (const auto it = counts.find(e.path); it != counts.end()) {
      const auto [added, removed] = it->second;
      if (std::uint64_t{added} + removed > kDiffLineLimit) {
        patches.emplace_back();
        continue;
      }
    }
    // A rename's patch asked with both paths shows the rename, not a new file;
    // git is asked about the names' own bytes.
    std::vector<std::string> args = {"show", "--format=", "-M", kFirstParent, id, "--"};
    if (e.old_path) args.push_back(*e.old_path);
    args.push_back(e.path);
    auto shown = run_git_output(target, args, kDiffTextLimit + 1, GitOutput::bytes);
    if (shown && shown->cut) {
      patches.emplace_back();
    } else if (shown && shown->success && patch_too_large(shown->stdout_text, false)) {
      patches.emplace_back();
    } else {
      patches.emplace_back(shown && shown->success ? std::move(shown->stdout_text) : std::string());
    }
  }
  return patches;
}

// What the commit's own runs of the metadata, the counts and the whole patch
// print, as git wrote them: paths are the names' bytes until the answer is
// made, so a name outside UTF-8 is asked for and shown as itself.
struct CommitTexts {
  std::string meta;
  std::string numstat;
  std::optional<std::string> patch;
};

// One `show` printing all three: the metadata ended by its NUL, the commit's
// NUL, and where the commit changes files a line feed, the NUL-ended counts,
// one more NUL and the patch. Nothing for any other form.
std::optional<CommitTexts> split_shown_commit(std::string_view out) {
  const std::size_t meta_end = out.find('\0');
  if (meta_end == std::string_view::npos || out.substr(meta_end + 1, 1) != std::string_view("\0", 1))
    return std::nullopt;
  CommitTexts texts{std::string(out.substr(0, meta_end)), {}, std::string()};
  std::string_view rest = out.substr(meta_end + 2);
  if (rest.empty()) return texts;
  if (rest.front() != '\n') return std::nullopt;
  rest.remove_prefix(1);
  std::size_t at = 0;
  for (int names_left = 0;;) {
    const std::size_t end = rest.find('\0', at);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view field = rest.substr(at, end - at);
    if (names_left > 0) {
      --names_left;
    } else if (field.empty()) {
      texts.numstat = std::string(rest.substr(0, at));
      texts.patch = std::string(rest.substr(end + 1));
      return texts;
    } else if (std::count(field.begin(), field.end(), '\t') < 2) {
      return std::nullopt;
    } else if (field.back() == '\t') {
      names_left = 2;  // a rename: the old and the new path follow
    }
    at = end + 1;
  }
}

Expected<GitCommitDetails> local_details(const process::WorkspaceTarget& target, const std::string& id,
                                         std::uint32_t limit) {
  // A merge lists its diff against its first parent, as hosting sites show it.
  const std::vector<std::string> whole_patch = {"show", "--format=", "-M", kFirstParent, id};
  // The whole answer in one run while it is small; a larger one (a patch
  // too large to show) is cut there and asked for piece by piece.
  auto runs = run_git_outputs(
      target,
      {{"show", std::string(kMetadataFormat) + "%x00", "--numstat", "-z", "-M", kFirstParent, "-p", id},
       {"diff-tree", "--no-commit-id", "--name-status", "-r", "-M", "--root", "-z", kFirstParent, id}},
      kWholeCommitCap, GitOutput::bytes);
  std::optional<CommitTexts> texts;
  if (runs[0] && runs[0]->success) texts = split_shown_commit(runs[0]->stdout_text);
  if (!texts) {
    // Each by itself, as git prints them alone; the metadata's failure is the answer's.
    auto alone = run_git_outputs(target,
                                 {{"show", "--quiet", kMetadataFormat, id},
                                  {"show", "--format=", "--numstat", "-M", "-z", kFirstParent, id},
                                  whole_patch},
                                 kWholeCommitCap, GitOutput::bytes);
    if (!alone[0]) return std::move(alone[0]).take_error();
    if (!alone[0]->success) {
      alone[0]->stdout_text = page_text(alone[0]->stdout_text);
      return Error{process::command_failure_text(*alone[0], "Failed to load commit details.")};
    }
    texts = CommitTexts{alone[0]->stdout_text, std::string(succeeded_stdout(alone[1])), std::nullopt};
    if (alone[2] && alone[2]->success) texts->patch = alone[2]->stdout_text;
  }
  const std::string meta = trim_text(page_text(texts->meta));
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

  const auto entries = parse_name_status(succeeded_stdout(runs[1]));
  const NumstatMap counts = parse_git_numstat(texts->numstat);
  const auto patches = file_patches(target, id, entries, counts, texts->patch);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    GitCommitFileChange f;
    f.path = page_path(e.path);
    if (e.old_path) f.old_path = page_path(*e.old_path);
    f.status = e.status;
    if (const auto it = counts.find(e.path); it != counts.end())
      std::tie(f.additions, f.deletions) = it->second;
    d.total_additions += f.additions;
    d.total_deletions += f.deletions;
    f.is_image = is_image_path(f.path);
    if (!patches[i]) {
      // Too large to show: its counts, no text.
      f.truncated = true;
      f.line_count = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(std::uint64_t{f.additions} + f.deletions, UINT32_MAX));
      d.files.push_back(std::move(f));
      continue;
    }
    const std::string patch = page_text(*patches[i]);
    f.is_binary = patch.find("Binary files") != std::string::npos ||
                  patch.find("GIT binary patch") != std::string::npos;
    cut_patch(f, patch, limit);
    d.files.push_back(std::move(f));
  }
  return d;
}

}  // namespace

bool is_image_path(std::string_view path) {
  const std::string p = ascii_lower(path);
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
    auto printed =
        process::run_workspace_python_helper(target, scripts::with_git_reads(scripts::git_commit_details_py),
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
