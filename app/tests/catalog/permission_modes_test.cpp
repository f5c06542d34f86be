/*
 * Tests how permission settings become the mode words that each CLI understands. A chat turn
 * derives its Codex sandbox from the session, an automation run derives its mode from a profile
 * name and a CLI name, and on both paths a missing write permission overrides whatever was chosen.
 */
#include "catalog/permission_modes.hpp"

#include <gtest/gtest.h>

namespace quarrow::catalog {
namespace {

TEST(PermissionModes, CodexSandboxModeOfAChatTurn) {
  AcpSession none;
  AcpSession full;
  full.permission_mode["codex"] = "danger-full-access";
  // The Claude entry must not leak into the Codex result.
  full.permission_mode["claude"] = "plan";
  // Copies the session with full access, so the read-only result shows that plan mode outranks a
  // stored mode.
  AcpSession planning = full;
  planning.plan_mode = true;
  struct Case {
    const AcpSession& session;
    bool may_write;
    const char* want;
  } cases[] = {
      {none, true, "workspace-write"}, {full, true, "danger-full-access"}, {planning, true, "read-only"},
      {full, false, "read-only"},      {none, false, "read-only"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_codex_sandbox_mode(c.session, c.may_write), c.want)
        << c.may_write << c.session.plan_mode;
  AcpSession odd;
  odd.permission_mode["codex"] = "anything at all";  // stored text is passed on unchecked
  EXPECT_EQ(resolve_codex_sandbox_mode(odd, true), "anything at all");
}

TEST(PermissionModes, CliModeOfAnAutomationProfile) {
  // Profiles are trimmed and lower-cased, and unknown ones count as standard; CLI names are
  // matched exactly. So "Claude" is an unknown CLI and gets workspace-write even with full access.
  // Without write permission claude and gemini get "plan", the others "read-only".
  struct Case {
    const char* profile;
    const char* cli;
    bool may_write;
    const char* want;
  } cases[] = {
      {"read-only", "codex", true, "read-only"},
      {"read-only", "claude", true, "plan"},
      {"read-only", "gemini", true, "plan"},
      {"standard", "codex", true, "workspace-write"},
      {"standard", "claude", true, "acceptEdits"},
      {"standard", "gemini", true, "auto_edit"},
      {"full-access", "codex", true, "danger-full-access"},
      {"full-access", "claude", true, "bypassPermissions"},
      {"full-access", "gemini", true, "yolo"},
      {" \tFull-Access\n", "codex", true, "danger-full-access"},
      {"", "claude", true, "acceptEdits"},
      {"whatever", "gemini", true, "auto_edit"},
      {"full-access", "Claude", true, "workspace-write"},
      {"read-only", "custom", true, "workspace-write"},
      {"full-access", "claude", false, "plan"},
      {"full-access", "gemini", false, "plan"},
      {"full-access", "codex", false, "read-only"},
      {"full-access", "Claude", false, "read-only"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cli_mode_for_permission_profile(c.profile, c.cli, c.may_write), c.want)
        << "'" << c.profile << "' " << c.cli << " " << c.may_write;
  EXPECT_EQ(normalize_permission_profile(" READ-ONLY "), "read-only");
  // Only the hyphenated spelling is known, so this text ends up as standard, which permits
  // writing.
  EXPECT_EQ(normalize_permission_profile("read only"), "standard");
}

}  // namespace
}  // namespace quarrow::catalog
