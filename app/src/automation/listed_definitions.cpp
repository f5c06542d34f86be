/*
 * Turns a workspace removal lookup into a go-ahead for a run: a failed lookup refuses it just as a
 * found removal does.
 */
#include "automation/listed_definitions.hpp"

namespace quarrow::automation {

Status refuse_removed_workspace(const process::WorkspaceTargetSources& sources,
                                const std::string& workspace_id) {
  auto removed = process::workspace_removal(sources, workspace_id);
  if (!removed) return Error{removed.error()};
  if (*removed) return Error{**removed};
  return {};
}

}  // namespace quarrow::automation
