#pragma once
// The python3 scripts the workspace commands run on SSH hosts, compiled in
// from scripts/*.py. Values from the page reach them only as arguments.

#include <string_view>

namespace quarrow::workspace::scripts {

extern const std::string_view list_workspace_entries_py;
extern const std::string_view workspace_file_index_py;
extern const std::string_view search_workspace_files_py;
extern const std::string_view search_workspace_text_py;

}  // namespace quarrow::workspace::scripts
