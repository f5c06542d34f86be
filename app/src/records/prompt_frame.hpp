#pragma once
// The frame Quarrow puts around a user's request before a CLI sees it: a lead
// line, the workspace context, then a heading and the request itself. Readers
// of the CLIs' own logs take the request back out of it.

#include <string_view>

namespace quarrow::records {

inline constexpr std::string_view kPromptLead = "You are operating inside Quarrow.";
inline constexpr std::string_view kUserRequestHeading = "--- User request ---";

// The user's own request of a framed prompt; any other text as it is.
inline std::string_view user_request_of(std::string_view prompt) {
  if (prompt.substr(0, kPromptLead.size()) != kPromptLead) return prompt;
  const auto heading = prompt.find(std::string(kUserRequestHeading) + "\n");
  if (heading == std::string_view::npos) return prompt;
  return prompt.substr(heading + kUserRequestHeading.size() + 1);
}

}  // namespace quarrow::records
