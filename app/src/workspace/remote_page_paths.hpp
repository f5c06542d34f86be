#pragma once
// The python3 helpers every script run on an SSH host names files with:
// as_text(name) gives the page's form of a name (platform/path_text.hpp) and
// from_page(text) the name a page's path stands for.

#include <string>
#include <string_view>

namespace quarrow::workspace {

// `script` after the helpers' definitions.
std::string with_page_path_helpers(std::string_view script);

}  // namespace quarrow::workspace
