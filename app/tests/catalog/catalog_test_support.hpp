#pragma once
// A private HOME, data folder and search path for one catalog test, with
// helpers that write the CLIs' files and small shell-script stand-ins for the
// CLIs themselves.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/state_files.hpp"
#include "platform/data_dir.hpp"
#include "records/app_state_records.hpp"
#include "records/settings_records.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::catalog::test {

class CatalogHome : public testing::Test {
 protected:
  quarrow_test::TempDir tmp{"quarrow-catalog"};
  std::string home = make("home");
  std::string data = make("data");
  std::string bin = make("bin");
  quarrow_test::ScopedEnv home_env{"HOME", home};
  quarrow_test::ScopedEnv data_env{kDataDirOverrideEnv, data};
  // The stand-ins first; the system folders for what their scripts call.
  quarrow_test::ScopedEnv path_env{"PATH", bin + ":/usr/bin:/bin"};
  quarrow_test::ScopedEnv codex_home_env{"CODEX_HOME", std::nullopt};

  std::string make(const std::string& name) {
    std::filesystem::create_directories(tmp.file(name));
    return tmp.file(name);
  }

  // Writes a file below HOME, making its folders.
  std::string put(const std::string& relative, const std::string& text) {
    const std::string path = home + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    quarrow_test::write_file(path, text);
    return path;
  }

  // A "#!/bin/sh" program with this body, executable unless said otherwise.
  std::string script(const std::string& path, const std::string& body, bool executable = true) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    quarrow_test::write_file(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
  }
  std::string cli(const std::string& name, const std::string& body, bool executable = true) {
    return script(bin + "/" + name, body, executable);
  }

  void save_cli_paths(const std::string& codex, const std::string& claude = "auto",
                      const std::string& gemini = "auto") {
    records::AppSettings settings = core::default_app_settings(home);
    settings.cli_paths = records::CliPaths{codex, claude, gemini};
    quarrow_test::write_file(data + "/settings.json", records::settings_file_text(settings));
  }
};

// The three CLI cards as the seeded state has them, runtimes empty.
inline std::vector<records::AgentCard> cli_cards() {
  std::vector<records::AgentCard> cards(3);
  cards[0].id = "codex";
  cards[1].id = "claude";
  cards[2].id = "gemini";
  return cards;
}

}  // namespace quarrow::catalog::test
