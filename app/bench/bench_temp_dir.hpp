#pragma once
// A private temporary folder for one benchmark run, removed when it ends.

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace quarrow::bench {

class BenchTempDir {
 public:
  // None when the folder cannot be made.
  static std::optional<BenchTempDir> make() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarrow-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    return BenchTempDir(std::filesystem::canonical(pattern).string());
  }
  BenchTempDir(BenchTempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  BenchTempDir& operator=(BenchTempDir&&) = delete;
  BenchTempDir(const BenchTempDir&) = delete;
  BenchTempDir& operator=(const BenchTempDir&) = delete;
  ~BenchTempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  const std::string& path() const { return path_; }

 private:
  explicit BenchTempDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace quarrow::bench
