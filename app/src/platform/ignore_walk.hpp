#pragma once
// A directory walk that honours ignore files, run on several threads.
//
// Sources: ".ignore" files everywhere; inside a git work tree also
// ".gitignore" files, the repository's info/exclude and the global excludes
// file. The folders above the root count too: their ".ignore" files up to "/",
// their git sources up to the top of the work tree. A deeper file decides over
// a shallower one, and ".ignore" over ".gitignore" over info/exclude over the
// global file. An ignored folder is not entered, so nothing below it can be
// brought back. Links are reported, never followed; hidden entries are walked.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

namespace quarrow {

enum class WalkEntryKind : unsigned char { file, directory, link, other };

struct WalkEntry {
  std::string path;  // below the root, "/"-joined
  WalkEntryKind kind;
};

// An entry that could not be read (a folder that cannot be opened, say).
struct WalkFailure {
  std::string path;  // below the root
  std::string message;
};

struct IgnoreWalkOptions {
  // Folders below the root whose name this accepts are left out with
  // everything beneath them.
  std::function<bool(std::string_view name)> prune_directory;
  // 0 takes one thread per core.
  unsigned threads = 0;
};

struct IgnoreWalk {
  std::string root;  // canonical
  // Everything walked and not ignored, the root itself left out. The order
  // depends on the threads' timing.
  std::vector<WalkEntry> entries;
  std::vector<WalkFailure> failures;
};

// Fails only when the root cannot be resolved or opened (the operating
// system's text).
Expected<IgnoreWalk> walk_ignoring(const std::string& root, const IgnoreWalkOptions& options = {});

}  // namespace quarrow
