#pragma once
// The folder and attachment pickers: the desktop's own file chooser, which
// the shell hands in at start-up, and the records made of what was picked.

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::workspace {

struct PickedWorkspaceFolder {
  std::string name;
  std::string root_path;
};

struct PickedAttachment {
  std::string file_name;
  std::string path;
  std::optional<std::string> preview_source;  // a data URL of an image
};

// Opens the chooser for one folder or for several files and gives the picked
// items (paths or URLs), nothing when the user cancelled.
using NativePicker = std::function<Expected<std::optional<std::vector<std::string>>>(bool folder)>;

// Without one, the pickers answer kNoDisplayForDialogs.
void set_native_picker(NativePicker picker);

// With `path` (what the page's own folder dialog took), no chooser opens: the
// path is checked as a picked one is. A picked folder that is missing or is no
// folder is refused.
Expected<std::optional<PickedWorkspaceFolder>> pick_workspace_folder(
    const std::optional<std::string>& path = std::nullopt);

// A typed folder path as an absolute one: "~" and "~/..." from HOME, trailing
// slashes dropped; nothing for a relative path or an unknown home.
std::optional<std::string> absolute_folder_path(const std::string& typed);
Expected<std::vector<PickedAttachment>> pick_chat_attachments();

// A picked item as a local path: a path as it is, a file:// URL without a host
// (or with "localhost") percent-decoded; nothing for any other URL.
std::optional<std::string> local_path_of_picked_item(const std::string& item);

// The data URL of an image file; nothing for another file or one unreadable.
std::optional<std::string> attachment_preview_source(const std::string& path, const std::string& file_name);

}  // namespace quarrow::workspace

template <>
struct quarrow::records::Record<quarrow::workspace::PickedWorkspaceFolder> {
  static constexpr std::string_view name = "PickedWorkspaceFolder";
  static constexpr auto fields() {
    using T = quarrow::workspace::PickedWorkspaceFolder;
    return FieldList{field("name", &T::name), field("rootPath", &T::root_path)};
  }
};

template <>
struct quarrow::records::Record<quarrow::workspace::PickedAttachment> {
  static constexpr std::string_view name = "PickedAttachment";
  static constexpr auto fields() {
    using T = quarrow::workspace::PickedAttachment;
    return FieldList{field("fileName", &T::file_name), field("path", &T::path),
                     field("previewSource", &T::preview_source)};
  }
};
