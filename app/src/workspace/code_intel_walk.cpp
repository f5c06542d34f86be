/*
 * Collects the files below a root by giving the ignore-aware walk a directory name test as its
 * prune hook, then moving the paths of the regular files into the result. Other entry kinds are
 * dropped, the walk's order is kept, and its error is passed on unchanged.
 */
#include "workspace/code_intel_walk.hpp"

#include <algorithm>
#include <array>

#include "platform/ignore_walk.hpp"

namespace quarrow::workspace {

bool is_skipped_code_dir(std::string_view name) {
  static constexpr std::array<std::string_view, 14> kSkipped = {
      "out",    ".git",   "dist",    "venv",        ".pnpm",       "build",        ".venv",
      "target", "vendor", ".gradle", "__pycache__", ".mypy_cache", "node_modules", ".pytest_cache"};
  return std::find(kSkipped.begin(), kSkipped.end(), name) != kSkipped.end();
}

Expected<CodeWalk> walk_code_files(const std::string& root) {
  IgnoreWalkOptions options;
  options.prune_directory = is_skipped_code_dir;
  auto walk = walk_ignoring(root, options);
  if (!walk) return std::move(walk).take_error();
  CodeWalk out;
  out.root = std::move(walk->root);
  out.files.reserve(walk->entries.size());
  for (auto& e : walk->entries)
    if (e.kind == WalkEntryKind::file) out.files.push_back(std::move(e.path));
  return out;
}

}  // namespace quarrow::workspace
