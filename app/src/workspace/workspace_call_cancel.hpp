#pragma once
// The page's stop of the calls it waits on in an SSH workspace.

#include <optional>
#include <string>

#include "core/app_store.hpp"
#include "platform/expected.hpp"

namespace quarrow::workspace {

// Ends every call carried by ssh to the workspace's host that is in flight
// (the file tree and index, search, the git views, file reads); each answers
// "已取消：SSH 工作区的调用已停止。". A local workspace has none to end.
Status cancel_workspace_calls(core::AppStore& store, const std::string& project_root,
                              const std::optional<std::string>& workspace_id);

}  // namespace quarrow::workspace
