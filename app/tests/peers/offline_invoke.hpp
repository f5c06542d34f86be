#pragma once
// quarrow-invoke with an offline HOME's CLIs, on a data folder that has met
// them before. Quarrow keeps each CLI's
// version by its executable in the data folder, so the first start on a new
// folder runs all three version commands, and Gemini's alone costs seconds of
// CPU. The cache one real start wrote is kept beside the build and copied into
// a folder before its first start; tests of the detection itself start cold.

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "peers/peer_support.hpp"
#include "support/programs.hpp"

namespace quarrow_test::peers {

// The name the program gives the cache in its data folder.
inline constexpr const char* kCliVersionsFile = "cli-versions.json";

// The text of the cache one real start with the CLIs of `offline_env` on PATH
// wrote, made on first use and kept per install of the CLIs; empty when no
// start left one.
inline std::string known_cli_versions(const Env& offline_env) {
  namespace fs = std::filesystem;
  std::string install = read_file(peers_dir() + "/node_modules/.quarrow-lock.sha256").substr(0, 16);
  if (install.empty()) install = "unstamped";
  const std::string kept = quarrow_test::bin_dir() + "/../test-cache/cli-versions-" + install + ".json";
  if (fs::exists(kept)) return read_file(kept);

  QuarrowInvoke warm;
  const auto own = warm.env();
  for (const auto& [name, value] : offline_env) warm.env()[name] = value;
  for (const auto& [name, value] : own) warm.env()[name] = value;
  const ChildRun run = warm.call("load_app_state", "{}");
  const std::string made = warm.data_dir() + "/" + kCliVersionsFile;
  if (!fs::exists(made)) {
    ADD_FAILURE() << "a start left no " << kCliVersionsFile << " in its data folder: " << run.err;
    return {};
  }
  const std::string text = read_file(made);
  // Tests that start together may all get here; each renames a whole copy into place.
  std::error_code ec;
  fs::create_directories(fs::path(kept).parent_path(), ec);
  const std::string part = kept + ".part-" + std::to_string(::getpid());
  write_file(part, text);
  fs::rename(part, kept, ec);
  return text;
}

// Gives `data_dir` the version cache of a folder whose program has run before.
inline void seed_cli_versions(const std::string& data_dir, const Env& offline_env) {
  const std::string known = known_cli_versions(offline_env);
  if (known.empty()) return;
  std::filesystem::create_directories(data_dir);
  write_file(data_dir + "/" + kCliVersionsFile, known);
}

// quarrow-invoke's environment with the offline HOME's, and its data folder
// seeded as above.
inline void use_offline_home(QuarrowInvoke& invoke, const OfflineHome& home) {
  for (const auto& [name, value] : home.env()) invoke.env()[name] = value;
  seed_cli_versions(invoke.data_dir(), invoke.env());
}

}  // namespace quarrow_test::peers
