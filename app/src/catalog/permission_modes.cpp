#include "catalog/permission_modes.hpp"

#include <array>

#include "platform/ascii_text.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::catalog {

namespace {

struct ProfileModes {
  std::string_view profile;
  std::string_view codex;
  std::string_view claude;
  std::string_view gemini;
};

constexpr std::array<ProfileModes, 3> kProfileModes{{
    {"read-only", "read-only", "plan", "plan"},
    {"standard", "workspace-write", "acceptEdits", "auto_edit"},
    {"full-access", "danger-full-access", "bypassPermissions", "yolo"},
}};

}  // namespace

std::string normalize_permission_profile(std::string_view text) {
  const std::string word = ascii_lower(records::trim_unicode_whitespace(text));
  return word == "read-only" || word == "full-access" ? word : "standard";
}

std::string resolve_codex_sandbox_mode(const AcpSession& session, bool may_write) {
  if (!may_write || session.plan_mode) return "read-only";
  const auto chosen = session.permission_mode.find("codex");
  return chosen != session.permission_mode.end() ? chosen->second : "workspace-write";
}

std::string cli_mode_for_permission_profile(std::string_view profile, std::string_view cli_id,
                                            bool may_write) {
  if (!may_write) return cli_id == "claude" || cli_id == "gemini" ? "plan" : "read-only";
  const std::string normalized = normalize_permission_profile(profile);
  for (const auto& row : kProfileModes) {
    if (row.profile != normalized) continue;
    if (cli_id == "codex") return std::string(row.codex);
    if (cli_id == "claude") return std::string(row.claude);
    if (cli_id == "gemini") return std::string(row.gemini);
  }
  return "workspace-write";
}

}  // namespace quarrow::catalog
