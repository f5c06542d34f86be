#pragma once
// Reads of files Quarrow does not own: those a workspace, a repository or a
// CLI folder names. Such a name may be a FIFO (whose open or read waits for a
// writer that never comes), a device that never ends, or a link, so the file
// is opened without blocking, read only when it is a regular file, and read
// no further than a bound.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/expected.hpp"
#include "platform/unique_fd.hpp"

namespace quarrow {

// Skill, memory and run-profile files: a larger one is unreadable.
inline constexpr std::size_t kSmallOutsideFileBytes = std::size_t{1} << 20;
// Any other outside file with no bound of its own (the CLIs' settings).
inline constexpr std::size_t kOutsideFileBytes = std::size_t{64} << 20;

// Whether a link in the last component of the path is followed. Callers that
// have resolved a path to its canonical form refuse one, so that a link put
// there since cannot lead elsewhere.
enum class FinalLink { follow, refuse };

struct OutsideFile {
  UniqueFd fd;  // blocking again, positioned at the start
  std::uint64_t size = 0;
};

// Open for reading. A folder fails with the system's text for reading one;
// anything else that is not a regular file with "Not a regular file.".
Expected<OutsideFile> open_outside_file(const std::string& path, FinalLink link = FinalLink::follow);
// The same for `name` in a held folder, never through a link there.
Expected<OutsideFile> open_outside_file_at(int folder, const std::string& name);
// The same for a canonical path (absolute, no link in it) that a check
// resolved, following no link anywhere on the way: a folder swapped for a
// link since fails with ELOOP's text instead of leading elsewhere.
Expected<OutsideFile> open_canonical_file(const std::string& path);

struct OutsideBytes {
  std::string bytes;
  bool cut = false;  // the file holds more than the bytes read
};

// At most `limit` bytes from the start of the file.
Expected<OutsideBytes> read_outside_prefix(const std::string& path, std::size_t limit,
                                           FinalLink link = FinalLink::follow);

// The same of a file already open, from where it stands.
Expected<OutsideBytes> read_outside_prefix(OutsideFile& file, std::size_t limit);

// The whole file; one of more than `limit` bytes fails with "File is larger
// than <limit> bytes.".
Expected<std::string> read_outside_file(const std::string& path, std::size_t limit,
                                        FinalLink link = FinalLink::follow);
Expected<std::string> read_outside_file(OutsideFile& file, std::size_t limit);

// The same, and UTF-8: "stream did not contain valid UTF-8" when it is not.
Expected<std::string> read_outside_utf8(const std::string& path, std::size_t limit,
                                        FinalLink link = FinalLink::follow);

}  // namespace quarrow
