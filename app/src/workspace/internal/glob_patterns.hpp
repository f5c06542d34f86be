#pragma once
// The include and exclude filters of the text search: each glob of a pattern
// text becomes one anchored regular expression over the whole "/"-joined
// workspace-relative path of a file. "*" stays within a segment, "**" crosses
// "/", "?" is one character; every other character stands for itself.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "workspace/internal/search_regex.hpp"

namespace quarrow::workspace {

using GlobList = std::vector<SearchRegex>;

// The expression one glob stands for, or "Glob pattern cannot be empty.".
Expected<std::string> glob_expression(std::string_view glob);

Expected<SearchRegex> compile_glob_pattern(std::string_view glob);

// The globs of a text split at "," and line feeds, blank pieces dropped; the
// first glob that fails is the error. An empty list means no filter.
Expected<GlobList> compile_glob_list(const std::optional<std::string>& pattern_text);

// True when any glob of `globs` matches the whole path (false for none).
bool matches_any_glob(std::string_view relative_path, const GlobList& globs);

// The include and exclude test of one file: skipped when an include list is
// given and nothing of it matches, or when anything of the exclude list does.
bool glob_filters_pass(std::string_view relative_path, const GlobList& include, const GlobList& exclude);

}  // namespace quarrow::workspace
