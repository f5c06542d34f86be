/*
 * Resolves the workspace to its target, then cancels that target's runs of the remote_call kind.
 * Only a failed resolve is reported; the result of the cancel is dropped.
 */
#include "workspace/workspace_call_cancel.hpp"

#include "core/workspace_sources.hpp"
#include "process/target_cancel.hpp"

namespace quarrow::workspace {

Status cancel_workspace_calls(core::AppStore& store, const std::string& project_root,
                              const std::optional<std::string>& workspace_id) {
  auto target =
      process::resolve_workspace_target(core::workspace_target_sources(store), workspace_id, project_root);
  if (!target) return Error{target.error()};
  (void)process::cancel_target_runs(*target, process::RunKind::remote_call);
  return {};
}

}  // namespace quarrow::workspace
