#pragma once
// The python3 scripts the workspace commands run on SSH hosts, compiled in
// from scripts/*.py. Values from the page reach them only as arguments or on
// standard input.

#include <string>
#include <string_view>

#include "process/helper_scripts.hpp"

namespace quarrow::workspace::scripts {

extern const std::string_view list_workspace_entries_py;
extern const std::string_view workspace_file_index_py;
extern const std::string_view search_workspace_files_py;
extern const std::string_view search_workspace_text_py;
// Every script runs after this prelude (see item_script), and the prelude
// after the page-path helpers every python helper starts with.
extern const std::string_view workspace_script_prelude_py;
extern const std::string_view preview_workspace_file_py;
extern const std::string_view save_workspace_file_py;
extern const std::string_view create_workspace_file_py;
extern const std::string_view create_workspace_directory_py;
extern const std::string_view trash_workspace_item_py;
extern const std::string_view restore_workspace_items_py;

// One of the scripts with the prelude in front.
inline std::string item_script(std::string_view body) {
  std::string script(workspace_script_prelude_py);
  script += '\n';
  script += body;
  return script;
}

// The same for a script that also moves items in or out of the host's trash.
inline std::string trash_script(std::string_view body) {
  std::string script(process::scripts::host_trash_py);
  script += '\n';
  script += item_script(body);
  return script;
}

}  // namespace quarrow::workspace::scripts
