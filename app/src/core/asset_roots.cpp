#include "core/asset_roots.hpp"

#include <cstdlib>

#include "core/workspace_sources.hpp"
#include "platform/data_dir.hpp"
#include "process/workspace_target.hpp"
#include "storage/terminal_state_store.hpp"

namespace quarrow::core {

std::vector<std::string> page_asset_roots(const AppStore& store) {
  std::vector<std::string> roots;
  if (auto images = generated_images_dir()) roots.push_back(*images);

  // Each stored workspace resolved as every command resolves it: only local ones have a folder here.
  if (auto refs = storage::load_workspace_refs(store.storage)) {
    for (const auto& ref : *refs) {
      process::WorkspaceTargetSources sources = workspace_target_sources(store);
      sources.load_workspace = [&ref](const std::string&) -> Expected<std::optional<process::WorkspaceRow>> {
        return std::optional<process::WorkspaceRow>(
            process::WorkspaceRow{ref.root_path, ref.location_kind, ref.connection_id, ref.remote_path});
      };
      auto target = process::resolve_workspace_target(sources, ref.id, std::nullopt);
      if (!target) continue;
      if (const auto* local = std::get_if<process::LocalTarget>(&*target); local && !local->root.empty())
        roots.push_back(local->root);
    }
  }

  // The user's skill folders; a project's own lie inside its workspace root.
  if (const char* home = std::getenv("HOME"); home && *home) {
    roots.push_back(join_path(home, ".codex/skills"));
    roots.push_back(join_path(home, ".claude/skills"));
  }
  return roots;
}

}  // namespace quarrow::core
