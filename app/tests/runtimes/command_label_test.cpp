/*
 * Checks how a command gets its short label and how a path is cut down to its last name. The label
 * comes from the first parsed action if that is usable, then from the file name of the command's
 * first word, and at last is "shell".
 */
#include <gtest/gtest.h>

#include "records/json_text.hpp"
#include "runtimes/internal/command_label.hpp"

namespace qr = quarrow::records;
namespace rt = quarrow::runtimes;

namespace {

TEST(CommandLabel, FileNamesOfPaths) {
  // Trailing slashes and "." parts are dropped. A path that ends in ".." has no file name and
  // comes back whole, and a backslash does not separate.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/python3", "python3"},
      {"src/lib/", "lib"},
      {"a//b", "b"},
      {"a/./", "a"},
      {"a/..", "a/.."},
      {"/", "/"},
      {"", ""},
      {".", "."},
      {"C:\\tools\\git.exe", "C:\\tools\\git.exe"},
      {"./run.sh", "run.sh"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(rt::path_file_name_text(path), name) << path;
}

TEST(CommandLabel, ActionsThenFirstWordThenShell) {
  struct Case {
    const char* command;
    const char* actions;  // JSON text, or nullptr for none
    const char* label;
  };
  // Only the first action counts: an unknown one followed by a search still gives "make". An empty
  // name beats the path and leaves the label empty.
  const Case cases[] = {
      {"/usr/local/bin/cargo.exe test", nullptr, "cargo.exe"},
      {"  \u3000git\u00a0status", nullptr, "git"},
      {"", nullptr, "shell"},
      {" \t\n", nullptr, "shell"},
      {"rg foo", R"([{"type":"search","query":"foo"}])", "search"},
      {"cat a", R"([{"type":"read","name":"","path":"/x/y.txt"}])", ""},
      {"cat a", R"([{"type":"read","path":"/x/y.txt"}])", "y.txt"},
      {"cat a", R"([{"type":"read","path":7}])", "read"},
      {"ls", R"([{"type":"listFiles"}])", "list files"},
      {"make all", R"([{"type":"unknown"},{"type":"search"}])", "make"},
      {"make all", R"([{"type":5}])", "make"},
      {"make all", R"([])", "make"},
      {"make all", R"({"type":"search"})", "make"},
      {"/ x", nullptr, "/"},
  };
  for (const auto& c : cases) {
    qr::Json actions = c.actions ? qr::Json::parse(c.actions) : qr::Json();
    EXPECT_EQ(rt::command_label(c.command, actions), c.label)
        << c.command << " " << (c.actions ? c.actions : "");
  }
}

}  // namespace
