/*
 * Reads commit history and push previews by running git log and turning its records into commits.
 * The get_ functions first resolve a project and workspace to a target, then hand over to the
 * matching _on_target function. For an SSH target the history comes as JSON from one Python helper
 * run, while the push preview issues its git commands one by one on either kind of target.
 * Failures of git log and of the helper have URL credentials scrubbed before they are returned as
 * errors.
 */
#include "git/git_history.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "git/git_panel.hpp"
#include "git/git_runner.hpp"
#include "git/git_text.hpp"
#include "git/history_search.hpp"
#include "git/remote_scripts.hpp"
#include "process/utf8_text.hpp"
#include "records/case_mapping.hpp"

namespace quarrow::git {

namespace {

// Refused before anything runs: an empty remote, and values git would take
// for options.
Status check_push_preview(std::string_view remote, std::string_view branch) {
  // Trimming comes first, so a remote of only spaces counts as empty. Whether a target branch
  // remains is judged later, once push_preview_on_target has cut off the remote prefix.
  const std::string r = trim_text(remote);
  if (r.empty()) return Error{"Remote is required for push preview."};
  if (auto refused = refuse_git_value(r, "Remote"); !refused) return refused;
  return refuse_git_value(trim_text(branch), "Branch");
}

// Last resort for a snapshot id when the caller, the page and HEAD give none. It is built from the
// clock in milliseconds, so it names no commit.
std::string snapshot_fallback() {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return "snapshot-" + std::to_string(now.count());
}

}  // namespace

// Fields are taken by position, so their order must match kGitHistoryFormat. Trimming the record
// first removes the newline git puts between commits, which would otherwise lead every hash but
// the first. A blank record, one with fewer than nine fields or one without a hash gives nothing.
std::optional<GitHistoryCommit> parse_git_history_record(std::string_view record) {
  const std::string text = trim_text(record);
  if (text.empty()) return std::nullopt;
  const auto fields = split_fields(text, '\x1f');
  if (fields.size() < 9) return std::nullopt;
  GitHistoryCommit c;
  c.sha = trim_text(fields[0]);
  if (c.sha.empty()) return std::nullopt;
  c.short_sha = trim_text(fields[1]);
  c.summary = trim_text(fields[2]);
  c.message = trim_text(fields[3]);
  c.author = trim_text(fields[4]);
  c.author_email = trim_text(fields[5]);
  c.timestamp = signed_or_zero(fields[6]);
  // Git separates parent hashes by spaces: a root commit has none, a merge has two or more.
  c.parents = whitespace_words(fields[7]);
  // Decorations arrive as one text: "HEAD -> main, origin/main" becomes the two refs "HEAD ->
  // main" and "origin/main". Empty pieces are skipped, so an undecorated commit gets no refs.
  for (const auto piece : split_fields(fields[8], ','))
    if (std::string ref = trim_text(piece); !ref.empty()) c.refs.push_back(std::move(ref));
  return c;
}

// The matcher is built anew on each call, so a loop over many commits pays for it each time.
bool git_commit_matches_query(const GitHistoryCommit& commit, std::string_view query) {
  return HistoryMatcher(query).matches(commit);
}

Expected<std::vector<GitHistoryCommit>> query_git_log(const process::WorkspaceTarget& target,
                                                      const std::vector<std::string>& revisions,
                                                      std::optional<std::uint64_t> max_count) {
  std::vector<std::string> args = {"log", "--decorate=short", "--topo-order", "--date-order",
                                   kGitHistoryFormat};
  // Without max_count git log has no limit and the whole reachable history is read into memory.
  if (max_count) args.push_back("--max-count=" + std::to_string(*max_count));
  bool separated = false;
  for (const auto& r : revisions) {
    if (trim_text(r).empty()) continue;
    // Added once, before the first revision that is not blank, so that a revision starting with a
    // dash cannot be read as an option. Exclusions such as "^refs/remotes/origin/main" still work
    // after it.
    if (!separated) args.push_back("--end-of-options");
    separated = true;
    args.push_back(r);
  }
  auto ran = run_git_output(target, args);
  if (!ran) return std::move(ran).take_error();
  // A run that could not be made returned above; here git ran but reported failure, and its own
  // message is passed on.
  if (!ran->success)
    return Error{scrub_url_credentials(process::command_failure_text(*ran, "git log failed"))};
  std::vector<GitHistoryCommit> commits;
  // Pieces that do not parse, such as a blank one after the last separator, are dropped without
  // failing the whole log.
  for (const auto record : split_fields(ran->stdout_text, '\x1e'))
    if (auto c = parse_git_history_record(record)) commits.push_back(std::move(*c));
  return commits;
}

std::optional<std::string> verified_revision(const process::WorkspaceTarget& target,
                                             const std::string& revision) {
  // With --verify git accepts exactly one object name, so a range such as "a..b" yields nothing.
  return capture_git_trimmed_on_target(target,
                                       {"rev-parse", "--verify", "--quiet", "--end-of-options", revision});
}

Expected<GitHistoryResponse> commit_history_on_target(const process::WorkspaceTarget& target,
                                                      const std::optional<std::string>& branch,
                                                      const std::optional<std::string>& query,
                                                      const std::optional<std::uint64_t>& offset,
                                                      const std::optional<std::uint64_t>& limit,
                                                      const std::optional<std::string>& snapshot_id) {
  if (std::holds_alternative<process::RemoteTarget>(target)) {
    // The helper takes its arguments by position, as text. An absent branch or query becomes an
    // empty string, and an absent offset or limit becomes 0 or 100, the same defaults as the local
    // path below.
    auto printed = process::run_workspace_python_helper(
        target, scripts::with_git_reads(scripts::git_history_py),
        {branch.value_or(""), query.value_or(""), std::to_string(offset.value_or(0)),
         std::to_string(limit.value_or(100)), snapshot_id.value_or("")});
    if (!printed) return Error{scrub_url_credentials(printed.error())};
    auto history = records::read_json_value<GitHistoryResponse>(*printed);
    if (!history) return Error{"Failed to decode remote git history: " + history.error()};
    return std::move(*history);
  }
  GitHistoryResponse h;
  h.offset = offset.value_or(0);
  h.limit = limit.value_or(100);
  std::optional<std::string> revision;
  HistoryPage page;
  // The log gets the id the page's text names, never the text itself.
  if (branch && !trim_text(*branch).empty()) revision = verified_revision(target, *branch);
  // With no branch or a blank one, the listing runs without a revision. A branch that was named
  // but not verified skips the reading, so the page stays as constructed instead of showing
  // another branch's commits.
  if (revision || !branch || trim_text(*branch).empty()) {
    const std::string q = query.value_or("");
    page = trim_text(q).empty() ? list_history(target, revision, h.offset, h.limit)
                                : search_history(target, revision, q, h.offset, h.limit);
  }
  h.total = page.total;
  h.commits = std::move(page.commits);
  // The caller's id is echoed back unchanged if given; otherwise the page's head is used, then
  // HEAD, then the clock.
  if (snapshot_id) {
    h.snapshot_id = *snapshot_id;
  } else if (page.head) {
    h.snapshot_id = *page.head;
  } else {
    h.snapshot_id =
        capture_git_trimmed_on_target(target, {"rev-parse", "HEAD"}).value_or(snapshot_fallback());
  }
  // With offset 100, 50 commits and a total of 151, 150 < 151 means one more remains; with a total
  // of 150 the page is the last.
  h.has_more = h.offset + h.commits.size() < h.total;
  return h;
}

Expected<GitHistoryResponse> get_git_commit_history(core::AppStore& store, const std::string& project_root,
                                                    const std::optional<std::string>& branch,
                                                    const std::optional<std::string>& query,
                                                    const std::optional<std::uint64_t>& offset,
                                                    const std::optional<std::uint64_t>& limit,
                                                    const std::optional<std::string>& snapshot_id,
                                                    const std::optional<std::string>& workspace_id) {
  auto target = resolve_git_target(store, project_root, workspace_id);
  if (!target) return std::move(target).take_error();
  return commit_history_on_target(*target, branch, query, offset, limit, snapshot_id);
}

Expected<GitPushPreviewResponse> push_preview_on_target(const process::WorkspaceTarget& target,
                                                        const std::string& remote_arg,
                                                        const std::string& branch_arg,
                                                        const std::optional<std::uint64_t>& limit_arg) {
  // Repeated from get_git_push_preview because this function can also be called directly with a
  // target.
  if (auto refused = check_push_preview(remote_arg, branch_arg); !refused)
    return std::move(refused).take_error();
  GitPushPreviewResponse p;
  p.target_remote = trim_text(remote_arg);
  const std::string branch = trim_text(branch_arg);
  const std::string& remote = p.target_remote;
  // For remote "origin", the forms "refs/remotes/origin/main", "origin/main" and "main" all give
  // the target branch "main".
  if (const std::string prefix = "refs/remotes/" + remote + "/"; branch.rfind(prefix, 0) == 0) {
    p.target_branch = trim_text(std::string_view(branch).substr(prefix.size()));
  } else if (branch.rfind(remote + "/", 0) == 0) {
    p.target_branch = trim_text(std::string_view(branch).substr(remote.size() + 1));
  } else {
    p.target_branch = branch;
  }
  if (p.target_branch.empty()) return Error{"Target branch is required for push preview."};
  // Checked again after the cut: "origin/-x" does not start with a dash, but the "-x" left of it
  // does.
  if (auto refused = refuse_git_value(p.target_branch, "Branch"); !refused)
    return std::move(refused).take_error();
  p.source_branch = capture_git_trimmed_on_target(target, {"branch", "--show-current"}).value_or("HEAD");
  p.target_ref = "refs/remotes/" + remote + "/" + p.target_branch;
  // Looks only at the remote-tracking ref in this repository. Nothing is fetched, so the preview
  // reflects the remote as last seen here.
  p.target_found =
      capture_git_on_target(target, {"rev-parse", "--verify", "--quiet", "--end-of-options", p.target_ref})
          .has_value();
  // An absent limit means 120; 0 is raised to 1 and 9999 lowered to 500.
  const std::uint64_t limit = std::clamp<std::uint64_t>(limit_arg.value_or(120), 1, 500);
  std::vector<std::string> revisions = {"HEAD"};
  // Leaves out what the target already reaches. If the ref was not found, the history of HEAD is
  // listed up to the limit.
  if (p.target_found) revisions.push_back("^" + p.target_ref);
  // One commit beyond the limit is requested to learn whether more exist: for 120, git is asked
  // for 121, and a 121st sets has_more and is then cut off.
  auto commits = query_git_log(target, revisions, limit + 1);
  if (!commits) return std::move(commits).take_error();
  p.commits = std::move(*commits);
  p.has_more = p.commits.size() > limit;
  if (p.has_more) p.commits.resize(limit);
  return p;
}

Expected<GitPushPreviewResponse> get_git_push_preview(core::AppStore& store, const std::string& project_root,
                                                      const std::string& remote, const std::string& branch,
                                                      const std::optional<std::uint64_t>& limit,
                                                      const std::optional<std::string>& workspace_id) {
  // Checked before the target is resolved, so a bad remote or branch is refused without consulting
  // the store or the workspace.
  if (auto refused = check_push_preview(remote, branch); !refused) return std::move(refused).take_error();
  auto target = resolve_git_target(store, project_root, workspace_id);
  if (!target) return std::move(target).take_error();
  return push_preview_on_target(*target, remote, branch, limit);
}

}  // namespace quarrow::git
