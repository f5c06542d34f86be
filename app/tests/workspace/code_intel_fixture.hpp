#pragma once
// A small workspace on disk for the code-intelligence tests, and the
// locations written compactly as "path:line:character".

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "workspace/code_intel_records.hpp"

namespace quarrow_test {

class CodeWorkspace {
 public:
  explicit CodeWorkspace(const std::string& prefix = "quarrow-code-intel")
      : dir_(prefix), root_(std::filesystem::canonical(dir_.path()).string()) {}

  const std::string& root() const { return root_; }
  std::string full(const std::string& relative) const { return root_ + "/" + relative; }

  // Writes the file (folders made as needed) and returns its full path.
  std::string add(const std::string& relative, const std::string& text) const {
    const std::string path = full(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    write_file(path, text);
    return path;
  }

 private:
  TempDir dir_;
  std::string root_;
};

inline std::vector<std::string> keys(const std::vector<quarrow::workspace::CodeIntelLocation>& locations) {
  std::vector<std::string> out;
  for (const auto& l : locations)
    out.push_back(l.path + ":" + std::to_string(l.range.start.line) + ":" +
                  std::to_string(l.range.start.character));
  return out;
}

using Keys = std::vector<std::string>;

}  // namespace quarrow_test
