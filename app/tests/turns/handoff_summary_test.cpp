// Reading the source CLI's hand-over reply: headings in any "#" level, bold
// or case, what is dropped before them, the replies that are refused, and a
// summary past its room that keeps every heading.

#include <gtest/gtest.h>

#include <string>

#include "turns/handoff_summary.hpp"

namespace quarrow::turns {
namespace {

// Already in the normal form: level-three headings, no blank lines, no line end at the close. That
// lets it serve both as input and, behind the top heading and a blank line, as the expected
// result.
const std::string kSections =
    "### Current Goal\nShip it\n### Important Findings\nF\n### Changes Made\nC\n### Validation\nV\n"
    "### Remaining Work\nR\n### User Constraints\nU";

// In the refused cases `summary` holds the expected error text instead of a summary.
struct Case {
  const char* name;
  std::string reply;
  std::string summary;
};

TEST(HandoffSummary, NormalisedReplies) {
  // The order of the sections is the reply's own: findings written before the goal stay there. A
  // missing top heading is added, and blanks after a bold heading do not stop it from being
  // recognised.
  const Case cases[] = {
      {"preamble and the CLI's own top heading dropped",
       "Sure, here is the summary.\n\n## Previous Session Handoff\n\n" + kSections,
       "## Previous Session Handoff\n\n" + kSections},
      {"bold lower-case headings",
       "Preamble\n# previous session handoff\n## **current goal**\nShip it\n#### **important findings**\nF\n"
       "## changes made\nC\n## **VALIDATION**\nV\n### remaining work\nR\n###### **user constraints**  \nU",
       "## Previous Session Handoff\n\n" + kSections},
      {"no top heading: everything before the first heading goes",
       "chatter\n# important findings\nF\n## Current Goal\nShip it\n### Changes Made\nC\n### Validation\nV\n"
       "### Remaining Work\nR\n### User Constraints\nU",
       "## Previous Session Handoff\n\n### Important Findings\nF\n### Current Goal\nShip it\n### Changes "
       "Made\nC\n"
       "### Validation\nV\n### Remaining Work\nR\n### User Constraints\nU"},
      {"colour codes and hand-over tags removed",
       "\x1b[1m<quarrow-handoff>\x1b[0m\n## Previous Session Handoff\n" + kSections +
           "\n</quarrow-handoff>\n<current-user-request></current-user-request>\x1b[?25h",
       "## Previous Session Handoff\n\n" + kSections},
      {"a second heading of one name stays as written",
       "## current goal\nShip it\n## current goal\nagain\n### Important Findings\nF\n### Changes Made\nC\n"
       "### Validation\nV\n### Remaining Work\nR\n### User Constraints\nU",
       "## Previous Session Handoff\n\n### Current Goal\nShip it\n## current goal\nagain\n### Important "
       "Findings\nF\n"
       "### Changes Made\nC\n### Validation\nV\n### Remaining Work\nR\n### User Constraints\nU"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto summary = extract_handoff_summary(c.reply);
    // Stops here on a refusal, since the next line reads the summary, which a refused reply does
    // not have.
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(*summary, c.summary);
  }
}

TEST(HandoffSummary, RefusedReplies) {
  // Colour codes go before the check for emptiness, so a reply of codes and blanks counts as
  // empty. Headings are checked in their fixed order and the first one missing is named: the last
  // case lacks both Validation and User Constraints and reports Validation. The excerpt shows the
  // reply after its headings were rewritten, with line ends, CRLF included, turned into single
  // spaces.
  const Case cases[] = {
      {"only colour codes and blanks", " \x1b[31m \x1b[0m\n\t",
       "The source CLI returned an empty handoff summary."},
      {"a heading with words after it is no heading", "### Current Goal: ship\n### Important Findings\nF",
       "The source CLI returned an incomplete handoff summary (missing 'Current Goal'). Output: ### Current "
       "Goal: "
       "ship ### Important Findings F"},
      {"a plain-text heading is no heading", "Current Goal\nShip it",
       "The source CLI returned an incomplete handoff summary (missing 'Current Goal'). Output: Current Goal "
       "Ship "
       "it"},
      {"the first missing heading, with the ones before it rewritten",
       "## current goal\r\nG\n## **important findings**\nF\n# Changes Made\nC\n### Remaining Work\nR",
       "The source CLI returned an incomplete handoff summary (missing 'Validation'). Output: ### Current "
       "Goal G "
       "### Important Findings F ### Changes Made C ### Remaining Work R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto summary = extract_handoff_summary(c.reply);
    ASSERT_FALSE(summary.ok()) << *summary;
    EXPECT_EQ(summary.error(), c.summary);
  }
}

// A summary past its room keeps every heading: a Chinese summary of 3,000
// characters (9,000 bytes) passes whole; one of 2 MB keeps its six headings,
// its short sections whole and its long ones cut where a line ends, saying so.
TEST(HandoffSummary, ALongSummaryKeepsEveryHeading) {
  const auto lines = [](const std::string& line, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += line + "\n";
    return out;
  };
  std::string han_line;  // 49 characters of three bytes each
  for (int i = 0; i < 49; ++i) han_line += "\xE4\xBB\xBB";
  std::string chinese;
  // Six sections of ten lines with 50 characters each give 3000, and the headings add 112; in
  // bytes that is 8992.
  for (const char* h : {"Current Goal", "Important Findings", "Changes Made", "Validation", "Remaining Work",
                        "User Constraints"})
    chinese += std::string("### ") + h + "\n" + lines(han_line, 10);
  auto whole = extract_handoff_summary("## Previous Session Handoff\n" + chinese);
  ASSERT_TRUE(whole.ok()) << whole.error();
  // The input has one line end after the top heading and one at its close; the result has a blank
  // line after the heading and no line end at the close.
  EXPECT_EQ(*whole, "## Previous Session Handoff\n\n" + chinese.substr(0, chinese.size() - 1));

  // 36 bytes a line, line end included, times 60000 lines is 2,160,000 bytes.
  const std::string huge = lines("a line of the findings that goes on", 60000);  // over 2 MB
  // Two sections are too long, the findings and the 24,000 bytes of validation, with short ones
  // between and after them. Cutting the reply simply at its end would lose the later headings.
  const std::string reply =
      "## Previous Session Handoff\n### Current Goal\nShip it\n### Important Findings\n" + huge +
      "### Changes Made\nC\n### Validation\n" + lines("checked", 3000) +
      "### Remaining Work\nR\n### User Constraints\nU";
  auto fitted = extract_handoff_summary(reply);
  ASSERT_TRUE(fitted.ok()) << fitted.error().substr(0, 300);
  const std::string& s = *fitted;
  std::size_t chars = 0;
  // Counts characters by skipping UTF-8 continuation bytes, whose top two bits are 10: the three
  // bytes E4 BB BB add one.
  for (char c : s) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  // The notes come on top of the room for the text, hence the 200 extra characters.
  EXPECT_LT(chars, kHandoffSummaryChars + 200) << "room and two notes";
  std::size_t at = 0;
  // Each search starts where the last one hit, so the headings must also come in this order. For
  // the short sections the text behind the heading is part of the match, which shows that it was
  // kept.
  for (const char* h : {"### Current Goal\nShip it\n", "### Important Findings\na line of the findings",
                        "### Changes Made\nC\n", "### Validation\nchecked\n", "### Remaining Work\nR\n",
                        "### User Constraints\nU"}) {
    const auto found = s.find(h, at);
    ASSERT_NE(found, std::string::npos) << h << " after " << at << " in " << s.substr(0, 500);
    at = found;
  }
  // The two long sections are cut where a line ends, each with its note.
  EXPECT_NE(s.find("goes on\n[内容在第 "), std::string::npos);
  // A whole "checked" right before the note shows that no line was split.
  EXPECT_NE(s.find("checked\n[内容在第 "), std::string::npos);
}

// The excerpt of a refused reply: at most 300 characters, whole ones.
TEST(HandoffSummary, TheExcerptOfARefusedReplyCountsCharacters) {
  // The single byte in front moves every two-byte "é" to an odd offset, so a cut after 300 bytes
  // would split one. The reply has 401 characters, enough to pass the bound.
  std::string reply = "x";
  for (int i = 0; i < 400; ++i) reply += "\xC3\xA9";
  auto refused = extract_handoff_summary(reply);
  ASSERT_FALSE(refused.ok());
  const std::string lead =
      "The source CLI returned an incomplete handoff summary (missing 'Current Goal'). Output: ";
  ASSERT_EQ(refused.error().rfind(lead, 0), 0u);
  // 300 characters are the "x" and 299 times "é", which is 1 + 598 = 599 bytes. One byte more is
  // read from the error, and it must be the line end that closes the excerpt, so a longer excerpt
  // fails as well.
  EXPECT_EQ(refused.error().substr(lead.size(), 1 + 299 * 2 + 1), reply.substr(0, 1 + 299 * 2) + "\n");
}

}  // namespace
}  // namespace quarrow::turns
