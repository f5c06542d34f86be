#pragma once
// Hands an address to the desktop's opener (xdg-open) as one argument, never through a shell.

#include <string>

#include "platform/expected.hpp"

namespace quarrow::shell {

Status open_with_system(const std::string& target);

}  // namespace quarrow::shell
