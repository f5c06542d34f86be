/*
 * Pins the exact JSON that codex_sandbox_policy builds for a mode and a folder. Modes are matched
 * letter by letter, so "Read-Only" or a leading space gets the workspace-write object.
 */
#include <gtest/gtest.h>

#include "records/json_text.hpp"
#include "runtimes/internal/sandbox_policy.hpp"

namespace rt = quarrow::runtimes;

namespace {

TEST(SandboxPolicy, ObjectsPerMode) {
  const std::pair<const char*, const char*> cases[] = {
      {"read-only", R"({"networkAccess":true,"type":"readOnly"})"},
      {"danger-full-access", R"({"type":"dangerFullAccess"})"},
      {"workspace-write", R"({"networkAccess":true,"type":"workspaceWrite","writableRoots":["/srv/w"]})"},
      {"Read-Only", R"({"networkAccess":true,"type":"workspaceWrite","writableRoots":["/srv/w"]})"},
      {" read-only", R"({"networkAccess":true,"type":"workspaceWrite","writableRoots":["/srv/w"]})"},
      {"", R"({"networkAccess":true,"type":"workspaceWrite","writableRoots":["/srv/w"]})"},
  };
  // Compares serialised text, so the expected strings need their keys in alphabetical order and no
  // spaces.
  for (const auto& [mode, json] : cases)
    EXPECT_EQ(rt::codex_sandbox_policy(mode, "/srv/w").dump(), json) << mode;
  EXPECT_EQ(rt::codex_sandbox_policy("workspace-write", "").dump(),
            R"({"networkAccess":true,"type":"workspaceWrite","writableRoots":[""]})");
}

}  // namespace
