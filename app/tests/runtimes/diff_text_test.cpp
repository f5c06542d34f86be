/*
 * Checks the diff text built from an old and a new version of a file: the two header lines, then
 * the old lines with "-" and the new ones with "+".
 */
#include <gtest/gtest.h>

#include "runtimes/internal/diff_text.hpp"

namespace rt = quarrow::runtimes;

namespace {

TEST(DiffText, HeadersAndLines) {
  struct Case {
    const char* name;
    std::optional<std::string> old_text;
    std::string new_text;
    std::string diff;
  };
  // An absent old text and an empty one differ: the first gives /dev/null as the old file, the
  // second keeps a/src/x.rs. On the new side an empty text already gives /dev/null.
  const Case cases[] = {
      {"nothing at all", std::nullopt, "", "--- /dev/null\n+++ /dev/null\n@@"},
      {"new file", std::nullopt, "a\nb", "--- /dev/null\n+++ b/src/x.rs\n@@\n+a\n+b"},
      {"old present but empty", "", "a", "--- a/src/x.rs\n+++ b/src/x.rs\n@@\n+a"},
      {"deleted text", "a\nb\n", "", "--- a/src/x.rs\n+++ /dev/null\n@@\n-a\n-b"},
      {"final line feed adds no empty line", "x\n", "y\n", "--- a/src/x.rs\n+++ b/src/x.rs\n@@\n-x\n+y"},
      {"windows line ends", "a\r\nb\r\n", "c\r\n", "--- a/src/x.rs\n+++ b/src/x.rs\n@@\n-a\n-b\n+c"},
      {"lone carriage return stays", std::nullopt, "a\rb\r", "--- /dev/null\n+++ b/src/x.rs\n@@\n+a\rb\r"},
      {"blank lines inside", std::nullopt, "\n\na", "--- /dev/null\n+++ b/src/x.rs\n@@\n+\n+\n+a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rt::build_diff_text("src/x.rs", c.old_text, c.new_text), c.diff) << c.name;
}

}  // namespace
