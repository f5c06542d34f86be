#pragma once
// The release feed ("latest.json"): the newest version and, per target, where its program file
// is and its signature.

#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace quarrow::shell {

struct ReleaseEntry {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;  // base64 of the minisign signature file
};

// "linux-" and the processor as `uname -m` prints it.
std::string running_target();

// The feed's entry for `target`; a feed without it is an error.
Expected<ReleaseEntry> read_release_feed(std::string_view json, const std::string& target);

// Dotted numeric versions with an optional pre-release part ("1.2.0-beta.1"); a leading "v" is
// ignored. Answers <0, 0 or >0; nullopt when either is not a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace quarrow::shell
