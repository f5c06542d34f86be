#pragma once
// The python3 parts a helper adds when it needs them, compiled in from
// scripts/*.py (the page-path functions and the held folders start every
// helper by themselves; see workspace_target.hpp).

#include <string_view>

namespace quarrow::process::scripts {

// The host's freedesktop trash (HostTrash: place, restore) and the shortened
// names of long ones (shortened), as platform/trash.hpp keeps this machine's.
extern const std::string_view host_trash_py;

}  // namespace quarrow::process::scripts
