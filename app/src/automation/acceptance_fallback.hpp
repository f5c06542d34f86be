#pragma once
// Judging a round without a judge: the expected outcome cut into request
// items, each looked for in the round's output by keywords, and a complete
// verdict in Chinese ("pass" or "fail_with_feedback", never "blocked"). Also
// the short verdict text of a stored result. Pure functions of their
// arguments; characters are Unicode scalar values, white space the White_Space
// set, and only ASCII letters are lower-cased.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/internal/evidence.hpp"
#include "automation/validation_response.hpp"

namespace quarrow::automation {

// The execution counts as successful only for an exit code of 0.
AutomationValidationResponse analyze_acceptance_fallback(std::string_view expected_outcome,
                                                         std::string_view output,
                                                         std::optional<std::int32_t> exit_code);

// "验收通过" and the lines of reason, missing items, next steps (or, without
// steps, the feedback).
std::string format_validation_message(const AutomationValidationResult& result);

// ASCII lower-cased, white space and the punctuation of the match set dropped.
std::string compact_match_text(std::string_view text);
// Trimmed, list markers and lead-in words cut from the start (repeatedly),
// then at most one closing word from the end.
std::string clean_request_phrase(std::string_view text);
// False for exactly one of the eight filler words.
bool is_not_filler_word(std::string_view text);
std::string build_evidence_summary(const std::vector<std::string>& confirmed,
                                   const std::vector<std::string>& missing, std::string_view output);
// “a”, “a”和“b”, “a”、“b”、“c”, and “a”、“b”、“c” 等 N 项 beyond three.
std::string quote_item_list(const std::vector<std::string>& items);

// Line feeds as spaces, trimmed of white space, "·" and "-" at both ends;
// empty texts and repeats under ASCII case folding dropped, first kept.
std::vector<std::string> dedupe_text_items(std::vector<std::string> items);

// The request items of a text, one at a time: each piece between line feeds
// cleaned, kept when it has two characters or more and is no filler word.
class RequestItemSplitter {
 public:
  explicit RequestItemSplitter(std::string_view text) : rest_(text) {}
  std::optional<std::string> next_request_item();

 private:
  std::string_view rest_;
  bool done_ = false;
};

}  // namespace quarrow::automation
