#pragma once
// How --browser hands the page's one-time address to the browser without
// putting its key into any command line (which every local user can read):
// a private file in the data folder that forwards to the address. The
// browser's opener gets only the file's path; the file goes once the key is
// used, or with the program.

#include <filesystem>
#include <string>

#include "platform/expected.hpp"

namespace quarrow::shell {

class LaunchFile {
 public:
  // A new "launch-XXXXXX.html" in `folder`, 0600, forwarding to `url`.
  static Expected<LaunchFile> create(const std::filesystem::path& folder, const std::string& url);
  // Launch files a program that ended abruptly left in `folder`.
  static void remove_leftovers(const std::filesystem::path& folder);

  LaunchFile(LaunchFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  LaunchFile& operator=(LaunchFile&& other) noexcept;
  LaunchFile(const LaunchFile&) = delete;
  LaunchFile& operator=(const LaunchFile&) = delete;
  ~LaunchFile();  // removes the file

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit LaunchFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace quarrow::shell
