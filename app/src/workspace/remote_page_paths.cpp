/*
 * Puts the shared python3 definitions ahead of a script, so its code can call them.
 */
#include "workspace/remote_page_paths.hpp"

#include "workspace/internal/remote_scripts.hpp"

namespace quarrow::workspace {

std::string with_page_path_helpers(std::string_view script) {
  std::string full(scripts::page_paths_py);
  full += '\n';
  full += script;
  return full;
}

}  // namespace quarrow::workspace
