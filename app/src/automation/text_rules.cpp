/*
 * Trims, defaults and checks the texts of automation records. A text that is blank after trimming
 * counts as missing, which is why the cron check builds on normalize_optional_text.
 * normalize_cron_expression fails on a bad expression, while the variant for stored records wraps
 * it and keeps the text, so one bad schedule does not stop a load.
 */
#include "automation/text_rules.hpp"

#include <cstdio>

#include "automation/cron.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::automation {

std::string join_texts(const std::vector<std::string>& items, std::string_view glue) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += glue;
    out += items[i];
  }
  return out;
}

// `from` must not be empty. The search resumes behind the inserted text, so a replacement that
// contains `from` is not matched again: "a" to "aa" turns "aba" into "aabaa" and ends.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

namespace {

constexpr std::size_t kTitleChars = 64;

// UTF-8 continuation bytes have the form 10xxxxxx; any other byte begins a character.
bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

std::string trimmed_or_default(std::string_view text, std::string_view fallback) {
  std::string trimmed = records::trim_unicode_whitespace(text);
  return trimmed.empty() ? std::string(fallback) : trimmed;
}

std::string trimmed_option_or_default(std::optional<std::string> text, std::string_view fallback) {
  return text ? trimmed_or_default(*text, fallback) : std::string(fallback);
}

std::optional<std::string> normalize_optional_text(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  std::string trimmed = records::trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::string normalize_workflow_name(std::string_view name) { return trimmed_or_default(name, "工作流"); }

std::string derive_title_from_text(std::string_view text) {
  std::string title = records::trim_unicode_whitespace(text);
  if (title.empty()) return "Untitled goal";
  for (char& c : title) {
    if (c == '\n') c = ' ';
  }
  std::size_t chars = 0;
  for (std::size_t i = 0; i < title.size(); ++i) {
    if (!starts_character(title[i])) continue;
    // This byte starts the 65th character, so the cut falls between characters and a text of
    // exactly 64 is returned whole. The second trim drops a space left before the ellipsis.
    if (chars == kTitleChars) {
      return records::trim_unicode_whitespace(std::string_view(title).substr(0, i)) + "…";
    }
    ++chars;
  }
  return title;
}

Expected<std::optional<std::string>> normalize_cron_expression(std::optional<std::string> expression) {
  auto text = normalize_optional_text(std::move(expression));
  if (!text) return std::optional<std::string>{};
  auto schedule = CronSchedule::parse(*text);
  if (!schedule) return Error{"Invalid cron expression: " + schedule.error()};
  return std::optional<std::string>{std::move(*text)};
}

std::optional<std::string> normalize_stored_cron_expression(std::optional<std::string> expression,
                                                            std::string_view owner) {
  // Passes a copy, because the untouched original is the answer when parsing fails.
  auto normalized = normalize_cron_expression(expression);
  if (normalized) return std::move(*normalized);
  std::fprintf(stderr, "Automation %.*s keeps a cron expression that no longer parses: %s\n",
               static_cast<int>(owner.size()), owner.data(), normalized.error().c_str());
  return expression;
}

}  // namespace quarrow::automation
