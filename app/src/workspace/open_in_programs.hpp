#pragma once
// Handing a workspace, a file or a link to another program on this machine:
// an editor or terminal picked by name, a command of the user's own, the
// browser of the settings, the file manager, or the desktop's opener.

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/app_store.hpp"
#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::workspace {

struct OpenActionResult {
  bool opened = true;  // every failure is an error text instead
};

Status open_workspace_in(const std::string& path, const std::optional<std::string>& app,
                         const std::vector<std::string>& args, const std::optional<std::string>& command);
Expected<OpenActionResult> open_external_url(core::AppStore& store, const std::string& url);
Expected<OpenActionResult> reveal_path_in_file_manager(const std::string& path);
Expected<OpenActionResult> open_workspace_file(core::AppStore& store, const std::string& project_root,
                                               const std::string& path,
                                               const std::optional<std::string>& workspace_id);

// Trimmed, one pair of matching wrapping quotes dropped, trimmed again; an
// empty result is absent.
std::optional<std::string> strip_wrapping_quotes(const std::optional<std::string>& text);

// How messages name a launch; `app` and `command` already stripped.
std::string open_launch_label(const std::optional<std::string>& app,
                              const std::optional<std::string>& command);

// The programs tried for an application name (already stripped), in order.
std::vector<std::string> app_launch_candidates(const std::string& app);

// The programs tried for the `externalLinkBrowser` setting (not "default").
std::vector<std::string> browser_launch_candidates(const std::string& setting);

}  // namespace quarrow::workspace

template <>
struct quarrow::records::Record<quarrow::workspace::OpenActionResult> {
  static constexpr std::string_view name = "OpenActionResult";
  static constexpr auto fields() {
    using T = quarrow::workspace::OpenActionResult;
    return FieldList{field("opened", &T::opened)};
  }
};
