// The JSON cut out of a CLI reply.

#include <gtest/gtest.h>

#include "runtimes/json_block.hpp"

namespace {

namespace rt = quarrow::runtimes;

// Compares extract_json_block with replies of each shape: one that starts and ends with braces
// stays whole even around a fence, otherwise a fence wins, otherwise the first { to the last } is
// cut out. An empty fence gives "", not nullopt.
TEST(JsonBlock, FromTheWholeReplyAFenceOrTheOuterBraces) {
  struct Case {
    const char* reply;
    std::optional<std::string> json;
  } cases[] = {
      {"\n\n{\"a\":1}\n", "{\"a\":1}"},
      {"{}", "{}"},
      {"Here it is:\n```json\n {\"a\":1} \n```\nbye", "{\"a\":1}"},
      {"x ```json``` y", ""},
      {"```json\n[1,2]\n```", "[1,2]"},
      {"see ```json {\"a\":1} and more", "{\"a\":1}"},
      {"one {\"a\":1} two {\"b\":2} end", "{\"a\":1} two {\"b\":2}"},
      {"} before {", std::nullopt},
      {"only { here", std::nullopt},
      {"", std::nullopt},
      {"{\"x\": 1} ```json {\"y\":2}``` }", "{\"x\": 1} ```json {\"y\":2}``` }"},
      {"```JSON\n{\"c\":3}\n```", "{\"c\":3}"},
  };
  for (const Case& c : cases) EXPECT_EQ(rt::extract_json_block(c.reply), c.json) << c.reply;
}

}  // namespace
