#pragma once
// Small helpers shared by several record owners.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_text.hpp"

namespace quarrow::records {

// Trims Unicode White_Space from both ends of each text and drops the empty ones.
std::vector<std::string> trimmed_non_empty_texts(std::vector<std::string> texts);

// Trims Unicode White_Space from both ends of one text.
std::string trim_unicode_whitespace(std::string_view text);
// The same as views into the text: both ends, the start only, the end only.
std::string_view trim_unicode_whitespace_view(std::string_view text);
std::string_view trim_unicode_whitespace_start(std::string_view text);
std::string_view trim_unicode_whitespace_end(std::string_view text);

// Lines of `text` split at "\n" with one "\r" before it dropped; the text
// after a final "\n" is no line.
std::vector<std::string_view> text_lines(std::string_view text);

// Appends `lead` and the trimmed value when the value is there and not blank.
void append_trimmed(std::string& out, std::string_view lead, const std::optional<std::string>& value);

// `lead` and the value when there is one.
std::optional<std::string> prefixed(const char* lead, std::optional<std::string> value);

// The first run of characters that are not Unicode White_Space (empty when none).
std::string_view first_unicode_word(std::string_view text);

// True when the text is empty or only Unicode White_Space.
bool is_blank(std::string_view text);

enum class SessionScopeKind { Project, Worktree };

std::string_view scope_kind_text(SessionScopeKind kind);

// Writes `key: "<kind>"` as the next entry of the object being written.
void serialize_scope_kind_entry(JsonWriter& writer, std::string_view key, SessionScopeKind kind);

// The `locationKind` of a stored workspace reference when the key is missing.
std::string default_location_kind();

}  // namespace quarrow::records
