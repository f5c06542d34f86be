// Reading the source CLI's hand-over reply: headings in any "#" level, bold
// or case, what is dropped before them, the replies that are refused, and the
// byte limits that never split a character.

#include <gtest/gtest.h>

#include <string>

#include "turns/handoff_summary.hpp"

namespace quarrow::turns {
namespace {

const std::string kSections =
    "### Current Goal\nShip it\n### Important Findings\nF\n### Changes Made\nC\n### Validation\nV\n"
    "### Remaining Work\nR\n### User Constraints\nU";

struct Case {
  const char* name;
  std::string reply;
  std::string summary;
};

TEST(HandoffSummary, NormalisedReplies) {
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
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(*summary, c.summary);
  }
}

TEST(HandoffSummary, RefusedReplies) {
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

// "é" is two bytes: the limits fall inside one and cut before it.
TEST(HandoffSummary, ByteLimitsKeepWholeCharacters) {
  const std::string head = "## Previous Session Handoff\n\n";
  std::string body = kSections + "\n";
  body += std::string(3999 - head.size() - body.size(), 'a');  // the summary's byte 3999 starts an "é"
  for (int i = 0; i < 600; ++i) body += "\xC3\xA9";
  auto summary = extract_handoff_summary("## Previous Session Handoff\n" + body);
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(*summary, (head + body).substr(0, 3999) + "...");

  // The excerpt of a refused reply: at most 300 bytes, whole characters.
  std::string reply = "x";
  for (int i = 0; i < 200; ++i) reply += "\xC3\xA9";
  auto refused = extract_handoff_summary(reply);
  ASSERT_FALSE(refused.ok());
  const std::string lead =
      "The source CLI returned an incomplete handoff summary (missing 'Current Goal'). Output: ";
  ASSERT_EQ(refused.error().rfind(lead, 0), 0u);
  EXPECT_EQ(refused.error().substr(lead.size()), reply.substr(0, 299) + "...");
}

}  // namespace
}  // namespace quarrow::turns
