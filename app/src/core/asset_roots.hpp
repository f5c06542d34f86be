#pragma once
// The folders whose regular files the page's asset route may serve (with the
// launch cookie): the generated images, the roots of the saved local
// workspaces, and the user's own skill folders of the CLIs, so a preview
// image over the inline limit still shows.

#include <string>
#include <vector>

#include "core/app_store.hpp"

namespace quarrow::core {

// Read anew on every call: workspaces come and go while the program runs.
std::vector<std::string> page_asset_roots(const AppStore& store);

}  // namespace quarrow::core
