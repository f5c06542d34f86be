#pragma once
// The closed vocabularies of the automation records (which CLI runs, how much
// it may do, how a workflow hands context on) with their normalisers and the
// defaults the record readers fill in for missing keys.

#include <initializer_list>
#include <string>
#include <string_view>

#include "catalog/permission_modes.hpp"

namespace quarrow::automation {

// Trimmed of Unicode White_Space, ASCII letters lower-cased (nothing else):
// the form every vocabulary word is compared in.
std::string vocabulary_word(std::string_view text);
// The word of `text` when it is one of `kept`, else `fallback`.
std::string vocabulary_word_or(std::string_view text, std::initializer_list<std::string_view> kept,
                               std::string_view fallback);

// A known CLI's id ("codex", "claude", "gemini"); anything else "auto".
std::string normalize_execution_mode(std::string_view text);
// "read-only", "full-access"; anything else "standard" (the CLI modes of a
// profile are the catalog's).
using catalog::normalize_permission_profile;
// A known CLI's id; anything else ("auto" included) "inherit".
std::string normalize_node_execution_mode(std::string_view text);
// "full-access", "read-only", "standard"; anything else "inherit".
std::string normalize_node_permission_profile(std::string_view text);
// "session-pool", "kernel-only"; anything else "resume-per-cli".
std::string normalize_context_strategy(std::string_view text);

std::string default_execution_mode_auto();
std::string default_permission_profile_standard();
std::string default_node_mode_inherit();
std::string default_context_strategy_resume_per_cli();
std::string default_parameter_kind_string();

}  // namespace quarrow::automation
