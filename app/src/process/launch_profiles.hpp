#pragma once
// The ways a workspace project can be started, guessed from its root folder's
// entry names and its package.json scripts.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/expected.hpp"
#include "process/workspace_target.hpp"
#include "records/record_kit.hpp"

namespace quarrow::process {

struct RuntimeLaunchProfile {
  std::string id;
  std::string defaultCommand;
  std::string detectedStack;
  bool operator==(const RuntimeLaunchProfile&) const = default;
};

std::string launch_profile_probe_script();

// Adds the name of every entry of `dir` that can be read (lossy text).
void collect_dir_entry_names(const std::string& dir, std::set<std::string>& names);
// Adds every text item of `array` (when it is one).
void collect_json_text_items(std::set<std::string>& items, const nlohmann::json* array);

// Without a root (remote workspaces) no folder is tested.
std::vector<RuntimeLaunchProfile> build_launch_profiles(const std::optional<std::string>& root,
                                                        const std::set<std::string>& entries,
                                                        const std::set<std::string>& scripts);

Expected<std::vector<RuntimeLaunchProfile>> detect_launch_profiles(const WorkspaceTarget& target);

std::string serialize_runtime_launch_profile(const RuntimeLaunchProfile& profile);
std::string serialize_runtime_launch_profiles(const std::vector<RuntimeLaunchProfile>& profiles);

}  // namespace quarrow::process

template <>
struct quarrow::records::Record<quarrow::process::RuntimeLaunchProfile> {
  using T = quarrow::process::RuntimeLaunchProfile;
  static constexpr std::string_view name = "RuntimeLaunchProfile";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id), field("defaultCommand", &T::defaultCommand),
                     field("detectedStack", &T::detectedStack)};
  }
};
