#pragma once
// Where git keeps the ignore files that do not sit in the work tree: the
// repository's info/exclude and the user's global excludes file named by
// core.excludesFile.

#include <optional>
#include <string>
#include <string_view>

namespace quarrow {

// The git folder of the work tree whose top is `work_tree`: a ".git" folder,
// or the folder a ".git" file names with "gitdir: " (a linked work tree's
// own, with its HEAD and index). None when `work_tree` holds neither.
std::optional<std::string> git_dir(const std::string& work_tree);

// The git folder of the work tree whose top is `work_tree` (a ".git" folder,
// or the folder a ".git" file names with "gitdir: "), resolved to the common
// folder that a linked work tree shares with its main one. None when
// `work_tree` holds neither.
std::optional<std::string> git_common_dir(const std::string& work_tree);

// The last core.excludesFile value in the text of one git configuration file,
// unexpanded. None when the file sets none.
std::optional<std::string> core_excludes_file_in(std::string_view config_text);

// The global excludes file for the work tree at `work_tree`: core.excludesFile
// from git's configuration files (system, then $XDG_CONFIG_HOME/git/config,
// then ~/.gitconfig, then the repository's own; the last one set wins), with a
// leading "~" expanded and a relative path taken from the work tree's top;
// else $XDG_CONFIG_HOME/git/ignore, or $HOME/.config/git/ignore when that
// variable is unset or empty. None when nothing can be worked out.
std::optional<std::string> git_global_excludes_path(const std::string& work_tree,
                                                    const std::optional<std::string>& common_dir);

}  // namespace quarrow
