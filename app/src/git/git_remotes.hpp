#pragma once
// Fetch, pull, push (also for Gerrit review) and sync. Remotes, branches and
// refspecs follow `--end-of-options`, the pull option is one of the page's
// six, and a value beginning with "-" is refused before git runs.

#include <optional>
#include <string>
#include <vector>

#include "core/app_store.hpp"
#include "platform/expected.hpp"
#include "process/workspace_target.hpp"

namespace quarrow::git {

struct PushRequest {
  std::optional<std::string> remote;
  std::optional<std::string> target_branch;
  bool push_tags = false;
  bool no_verify = false;
  bool force_with_lease = false;
  bool push_to_gerrit = false;
  std::optional<std::string> topic;
  std::optional<std::string> reviewers;
  std::optional<std::string> cc;
};

// The argument lists, or the refusal of their values.
Expected<std::vector<std::string>> fetch_arguments(const std::optional<std::string>& remote);
Expected<std::vector<std::string>> pull_arguments(const std::optional<std::string>& remote,
                                                  const std::optional<std::string>& target_branch,
                                                  const std::optional<std::string>& pull_option);
Expected<std::vector<std::string>> push_arguments(const PushRequest& request);

// Ends every fetch, pull, push or sync in flight in the repository (the
// page's cancel); each answers "git was cancelled.".
Status cancel_git_network(core::AppStore& store, const std::string& project_root,
                          const std::optional<std::string>& workspace_id);

Status fetch_git(core::AppStore& store, const std::string& project_root,
                 const std::optional<std::string>& remote, const std::optional<std::string>& workspace_id);
Status pull_git(core::AppStore& store, const std::string& project_root,
                const std::optional<std::string>& remote, const std::optional<std::string>& target_branch,
                const std::optional<std::string>& pull_option,
                const std::optional<std::string>& workspace_id);
Status sync_git(core::AppStore& store, const std::string& project_root,
                const std::optional<std::string>& remote, const std::optional<std::string>& target_branch,
                const std::optional<std::string>& workspace_id);
Status push_git(core::AppStore& store, const std::string& project_root,
                const std::optional<std::string>& remote, const std::optional<std::string>& target_branch,
                const std::optional<bool>& push_tags, const std::optional<bool>& no_verify,
                const std::optional<bool>& force_with_lease, const std::optional<bool>& push_to_gerrit,
                const std::optional<std::string>& topic, const std::optional<std::string>& reviewers,
                const std::optional<std::string>& cc, const std::optional<std::string>& workspace_id);

}  // namespace quarrow::git
