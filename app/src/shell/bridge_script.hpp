#pragma once
// The script served with the page that installs `window.__QUARROW_SHELL__`.

#include <string_view>

namespace quarrow::shell {

std::string_view bridge_script();

}  // namespace quarrow::shell
