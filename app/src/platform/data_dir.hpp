#pragma once
// Where the program keeps its files. The data directory follows
// QUARROW_DATA_DIR; the application folder (automation stores, history
// management, generated images) never does.

#include <optional>
#include <string>

#include "platform/expected.hpp"

namespace quarrow {

inline constexpr const char* kDataDirOverrideEnv = "QUARROW_DATA_DIR";

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; nothing
// when neither can be worked out.
std::optional<std::string> local_app_data_dir();

// The local application-data folder joined with "quarrow" ("./quarrow" when
// that folder is unknown). Not created.
std::string app_folder_path();

// The generated-images folder, <local application data>/quarrow/generated-images,
// whatever QUARROW_DATA_DIR says; nothing when that folder is unknown. The
// image writer and the asset route both take it from here. Not created.
std::optional<std::string> generated_images_dir();

// True when QUARROW_DATA_DIR is set to a non-empty value (not trimmed).
bool data_dir_override_active();

// QUARROW_DATA_DIR when set and not empty (unchanged), else app_folder_path();
// created with its parents. The error is the operating system's text.
Expected<std::string> resolve_data_dir();

// Creates the folder and its parents, each new one 0700; an existing folder is
// no error and keeps its mode.
Status create_dir_all(const std::string& path);

// `dir` joined with `name` by one "/".
std::string join_path(const std::string& dir, const std::string& name);

}  // namespace quarrow
