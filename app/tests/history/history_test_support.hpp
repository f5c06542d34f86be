#pragma once
// A private HOME for one history test, with helpers that lay out the CLIs'
// log folders and write log lines, and the logs the real CLIs wrote.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/build_paths.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::history::test {

using nlohmann::json;

inline std::string peer_fixture(const std::string& name) {
  return quarrow_test::read_file(quarrow_test::source_dir() + "/app/tests/peers/fixtures/" + name);
}

// One JSON object per line.
inline std::string lines(std::initializer_list<json> values) {
  std::string text;
  for (const auto& v : values) text += v.dump() + "\n";
  return text;
}

class HistoryHome : public testing::Test {
 protected:
  quarrow_test::TempDir tmp{"quarrow-history"};
  std::string home = make("home");
  quarrow_test::ScopedEnv home_env{"HOME", home};
  quarrow_test::ScopedEnv codex_home_env{"CODEX_HOME", std::nullopt};
  quarrow_test::ScopedEnv gemini_home_env{"GEMINI_CLI_HOME", std::nullopt};

  std::string make(const std::string& name) {
    std::filesystem::create_directories(tmp.file(name));
    return tmp.file(name);
  }
  // Writes `text` at HOME/<relative>, making its folders.
  std::string put(const std::string& relative, const std::string& text) {
    const std::string path = home + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    quarrow_test::write_file(path, text);
    return path;
  }
  std::string codex_sessions() const { return home + "/.codex/sessions"; }
  std::string codex_archive() const { return home + "/.codex/archived_sessions"; }
};

}  // namespace quarrow::history::test
