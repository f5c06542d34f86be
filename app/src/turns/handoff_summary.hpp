#pragma once
// Checking and normalising the source CLI's hand-over reply: colour codes and
// the hand-over tags removed, the six required headings found (any "#" level,
// bold or not, any letter case) and rewritten as "### <Heading>", anything
// before them dropped, and the result put under "## Previous Session Handoff".

#include <array>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace quarrow::turns {

inline constexpr std::array<std::string_view, 6> kHandoffHeadings = {
    "Current Goal", "Important Findings", "Changes Made", "Validation", "Remaining Work", "User Constraints"};

// The summary, or "The source CLI returned an empty handoff summary." or
// "The source CLI returned an incomplete handoff summary (missing
// '<heading>'). Output: <excerpt>". A summary past kHandoffSummaryChars
// characters keeps every heading: its long sections share the room, each cut
// where a line ends, with the note of what was left out.
inline constexpr std::size_t kHandoffSummaryChars = 4000;

Expected<std::string> extract_handoff_summary(std::string_view output);
Expected<std::string> extract_handoff_summary(std::string_view output);

}  // namespace quarrow::turns
