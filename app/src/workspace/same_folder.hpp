#pragma once
// Whether a picked folder already is one of the workspaces' folders, however
// it was spelled: through a link, with "..", or with a trailing slash.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.hpp"

namespace quarrow::workspace {

// The index of the first of `roots` that is the same folder as `path` (the
// same device and inode); nothing when none is, or `path` cannot be read.
Expected<std::optional<std::uint32_t>> find_same_folder(const std::string& path,
                                                        const std::vector<std::string>& roots);

}  // namespace quarrow::workspace
