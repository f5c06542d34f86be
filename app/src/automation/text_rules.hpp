#pragma once
// The shared text rules of the automation records: trims with fallbacks, the
// title of a goal, the default workflow name and the cron-expression check.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

namespace quarrow::automation {

// The items with `glue` between them.
std::string join_texts(const std::vector<std::string>& items, std::string_view glue);
// Every `from` in `text` replaced by `to`, left to right, never inside a replacement.
void replace_all(std::string& text, std::string_view from, std::string_view to);

// Trimming removes Unicode White_Space at both ends.
std::string trimmed_or_default(std::string_view text, std::string_view fallback);
std::string trimmed_option_or_default(std::optional<std::string> text, std::string_view fallback);
// Trimmed, or absent when absent or blank.
std::optional<std::string> normalize_optional_text(std::optional<std::string> text);
// Trimmed, or "工作流" when blank.
std::string normalize_workflow_name(std::string_view name);
// The trimmed text with line feeds as spaces, cut to 64 characters with "…";
// "Untitled goal" when blank.
std::string derive_title_from_text(std::string_view text);
// Absent for a blank expression (no schedule); the trimmed text when the cron
// parser takes it; else "Invalid cron expression: " and the parser's message.
Expected<std::optional<std::string>> normalize_cron_expression(std::optional<std::string> expression);
// The same for a stored record (`owner` names it, "job <id>"): an expression
// the parser refuses stays as stored, the schedulers skip it, and one line on
// standard error says so.
std::optional<std::string> normalize_stored_cron_expression(std::optional<std::string> expression,
                                                            std::string_view owner);

}  // namespace quarrow::automation
