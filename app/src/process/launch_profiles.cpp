/*
 * Works out start commands for a project from the file names in its root folder and the script
 * names in its package.json. For a local target both sets are read directly from disk; for other
 * targets a small Python program is run there and its printed JSON supplies them. Either way the
 * two sets go to build_launch_profiles, which holds the rules. The results can then be written as
 * compact JSON.
 */
#include "process/launch_profiles.hpp"

#include <filesystem>

#include "platform/outside_file.hpp"
#include "process/utf8_text.hpp"
#include "records/record_kit.hpp"

namespace quarrow::process {

namespace fs = std::filesystem;

// The paths are relative, so the program must run in the workspace's root folder. A missing or
// malformed package.json leaves the script list empty, but the folder listing stands outside the
// try, so its failure fails the whole probe.
std::string launch_profile_probe_script() {
  return "\n"
         "import json, os\n"
         "\n"
         "scripts = []\n"
         "try:\n"
         "    with open(\"package.json\", \"r\", encoding=\"utf-8\") as handle:\n"
         "        data = json.load(handle)\n"
         "        if isinstance(data.get(\"scripts\"), dict):\n"
         "            scripts = [str(key) for key in data[\"scripts\"].keys()]\n"
         "except Exception:\n"
         "    pass\n"
         "\n"
         "print(json.dumps({\n"
         "    \"entries\": sorted(os.listdir(\".\")),\n"
         "    \"scripts\": sorted(scripts),\n"
         "}))\n";
}

// The error_code forms keep an unreadable folder from throwing. A failure at the start adds
// nothing, and one midway keeps the names found so far.
void collect_dir_entry_names(const std::string& dir, std::set<std::string>& names) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.insert(decode_utf8_lossy(it->path().filename().native()));
  }
}

void collect_json_text_items(std::set<std::string>& items, const nlohmann::json* array) {
  if (!array || !array->is_array()) return;
  for (const auto& v : *array) {
    if (v.is_string()) items.insert(v.get<std::string>());
  }
}

// The rules are independent, so a folder with both pom.xml and package.json gets profiles for
// both, in the order tested here. No entries means no profiles, whatever the scripts say.
std::vector<RuntimeLaunchProfile> build_launch_profiles(const std::optional<std::string>& root,
                                                        const std::set<std::string>& entries,
                                                        const std::set<std::string>& scripts) {
  std::vector<RuntimeLaunchProfile> out;
  if (entries.empty()) return out;
  auto has = [&](const char* name) { return entries.count(name) > 0; };
  if (has("pom.xml")) {
    out.push_back({"java-maven", has("mvnw") ? "./mvnw spring-boot:run" : "mvn spring-boot:run", "java"});
  }
  if (has("build.gradle") || has("build.gradle.kts")) {
    out.push_back({"java-gradle", has("gradlew") ? "./gradlew bootRun" : "gradle bootRun", "java"});
  }
  if (has("package.json")) {
    // The lock file picks the runner, and the first match wins: with both yarn.lock and
    // pnpm-lock.yaml, a "dev" script gives "pnpm run dev". No known lock file means npm.
    const std::string runner = has("bun.lockb")        ? "bun run"
                               : has("pnpm-lock.yaml") ? "pnpm run"
                               : has("yarn.lock")      ? "yarn"
                                                       : "npm run";
    if (scripts.count("dev")) out.push_back({"node-dev", runner + " dev", "node"});
    if (scripts.count("start")) out.push_back({"node-start", runner + " start", "node"});
  }
  // At most one Python profile is made, since all three share one id; manage.py goes before
  // main.py, and main.py before app.py.
  if (has("manage.py")) {
    out.push_back({"python-main", "python3 manage.py runserver", "python"});
  } else if (has("main.py")) {
    out.push_back({"python-main", "python3 main.py", "python"});
  } else if (has("app.py")) {
    out.push_back({"python-main", "python3 app.py", "python"});
  }
  if (has("go.mod")) {
    std::string command = "go run .";
    // Without a root there is no folder to test, so cmd/server is assumed. With one, the first
    // existing folder of the list is used, and "go run ." stays when none exists.
    if (!root) {
      command = "go run ./cmd/server";
    } else {
      for (const char* folder : {"cmd/server", "cmd/api", "cmd/main"}) {
        std::error_code ec;
        if (fs::is_directory(fs::path(*root) / folder, ec)) {
          command = std::string("go run ./") + folder;
          break;
        }
      }
    }
    out.push_back({"go-run", command, "go"});
  }
  return out;
}

Expected<std::vector<RuntimeLaunchProfile>> detect_launch_profiles(const WorkspaceTarget& target) {
  std::set<std::string> entries, scripts;
  if (const auto* local = std::get_if<LocalTarget>(&target)) {
    collect_dir_entry_names(local->root, entries);
    // A package.json that cannot be read or parsed is no error: the scripts stay empty and the
    // other rules still apply.
    if (auto text =
            read_outside_file((fs::path(local->root) / "package.json").string(), kSmallOutsideFileBytes)) {
      auto parsed = records::parse_json_text(*text);
      if (parsed.ok() && parsed->is_object()) {
        auto it = parsed->find("scripts");
        if (it != parsed->end() && it->is_object()) {
          // Only the names matter, so the commands behind them are not looked at.
          for (const auto& [k, v] : it->items()) scripts.insert(k);
        }
      }
    }
    return build_launch_profiles(local->root, entries, scripts);
  }
  auto printed = run_workspace_python_helper(target, launch_profile_probe_script(), {});
  // A failed probe is an error, whereas a local folder that cannot be listed gives an empty list.
  if (!printed.ok()) return Error{printed.error()};
  // Output of another shape leaves the sets empty, which ends in no profiles.
  if (printed->is_object()) {
    if (auto it = printed->find("entries"); it != printed->end()) collect_json_text_items(entries, &*it);
    if (auto it = printed->find("scripts"); it != printed->end()) collect_json_text_items(scripts, &*it);
  }
  return build_launch_profiles(std::nullopt, entries, scripts);
}

// The JSON keys come from the Record specialization in the header, so a new member is not written
// until it is listed there.
std::string serialize_runtime_launch_profile(const RuntimeLaunchProfile& profile) {
  return records::to_json_compact(profile);
}

std::string serialize_runtime_launch_profiles(const std::vector<RuntimeLaunchProfile>& profiles) {
  return records::to_json_compact(profiles);
}

}  // namespace quarrow::process
