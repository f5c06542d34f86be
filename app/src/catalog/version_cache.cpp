/*
 * Stores CLI versions as JSON in the data folder and finds them again by executable identity. A
 * caller loads the entries, stamps the executable and looks up the pair; a changed stamp simply
 * finds no entry. Problems with the file never reach the caller as errors.
 */
#include "catalog/version_cache.hpp"

#include <sys/stat.h>

#include <cstdio>

#include "platform/atomic_file.hpp"
#include "platform/data_dir.hpp"

namespace quarrow::catalog {

namespace {

std::optional<std::string> cache_path() {
  auto dir = resolve_data_dir();
  if (!dir) return std::nullopt;
  return join_path(*dir, kCliVersionCacheFile);
}

}  // namespace

std::optional<ExecutableStamp> stamp_executable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Seconds are widened to 64 bits before the multiplication; 2 s and 5 ns give 2000000005.
  return ExecutableStamp{path, static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
                         static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::vector<CliVersionCacheEntry> load_cli_version_cache() {
  const auto path = cache_path();
  if (!path || !path_exists(*path)) return {};
  auto text = read_utf8_file(*path);
  if (!text) return {};
  auto entries = records::read_json_text<std::vector<CliVersionCacheEntry>>(*text);
  // Only text that was read but does not parse is marked; a failed read returns above without
  // marking the file.
  if (!entries) {
    mark_unreadable(*path);
    return {};
  }
  return std::move(entries).value();
}

void save_cli_version_cache(const std::vector<CliVersionCacheEntry>& entries) {
  const auto path = cache_path();
  if (!path) return;
  // A cache that cannot be written costs the next start its version runs, nothing more.
  if (auto written = write_file_atomically(*path, records::to_json_pretty(entries) + "\n"); !written)
    std::fprintf(stderr, "Could not save %s: %s\n", path->c_str(), written.error().c_str());
}

// The result points into the given entries and is valid only while that vector is left unchanged.
// Both the CLI name and all stamp fields must match.
const CliVersionCacheEntry* find_cached_version(const std::vector<CliVersionCacheEntry>& entries,
                                                const std::string& cli, const ExecutableStamp& stamp) {
  for (const auto& entry : entries)
    if (entry.cli == cli && entry.executable == stamp) return &entry;
  return nullptr;
}

}  // namespace quarrow::catalog
