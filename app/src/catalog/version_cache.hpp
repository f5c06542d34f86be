#pragma once
// The version each CLI reported, kept in the data folder under the identity of
// its executable (path, inode, size, modification time), so that a start with
// unchanged CLIs runs no version command. Only clean answers are kept: a
// failure may come from the environment (no Node.js on PATH) rather than the
// file, and is asked again next time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record_kit.hpp"

namespace quarrow::catalog {

inline constexpr const char* kCliVersionCacheFile = "cli-versions.json";

// What identifies one executable file (links followed).
struct ExecutableStamp {
  std::string path;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;

  bool operator==(const ExecutableStamp&) const = default;
};

struct CliVersionCacheEntry {
  std::string cli;
  ExecutableStamp executable;
  std::optional<std::string> version;

  bool operator==(const CliVersionCacheEntry&) const = default;
};

// Nothing when the file's metadata cannot be read.
std::optional<ExecutableStamp> stamp_executable(const std::string& path);

// The entries of the data folder's cache; none when it is missing or cannot be
// read (an unreadable file is moved aside at the next save).
std::vector<CliVersionCacheEntry> load_cli_version_cache();
void save_cli_version_cache(const std::vector<CliVersionCacheEntry>& entries);

// The entry of this CLI whose executable is exactly this one.
const CliVersionCacheEntry* find_cached_version(const std::vector<CliVersionCacheEntry>& entries,
                                                const std::string& cli, const ExecutableStamp& stamp);

}  // namespace quarrow::catalog

namespace quarrow::records {

template <>
struct Record<catalog::ExecutableStamp> {
  static constexpr std::string_view name = "ExecutableStamp";
  static constexpr auto fields() {
    using S = catalog::ExecutableStamp;
    return FieldList{field("path", &S::path), field("inode", &S::inode), field("size", &S::size),
                     field("mtimeNs", &S::mtime_ns)};
  }
};

template <>
struct Record<catalog::CliVersionCacheEntry> {
  static constexpr std::string_view name = "CliVersionCacheEntry";
  static constexpr auto fields() {
    using E = catalog::CliVersionCacheEntry;
    return FieldList{field("cli", &E::cli), field("executable", &E::executable),
                     field("version", &E::version)};
  }
};

}  // namespace quarrow::records
