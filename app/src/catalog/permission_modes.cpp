/*
 * Turns a coarse permission choice into the mode word a particular CLI expects. A chat turn goes
 * through the session's stored Codex mode, an automation run through a profile name and a table
 * row that selects a field of that CLI's facts. In both routes a run that may not write is settled
 * first, so no stored mode or profile can widen it.
 */
#include "catalog/permission_modes.hpp"

#include <array>

#include "platform/ascii_text.hpp"
#include "records/cli_facts.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::catalog {

namespace {

struct ProfileMode {
  std::string_view profile;
  // Names which field of CliFacts to read, so one row serves every CLI.
  std::string_view records::CliFacts::*mode;
};

constexpr std::array<ProfileMode, 3> kProfileModes{{
    {"read-only", &records::CliFacts::reading_mode},
    {"standard", &records::CliFacts::writing_mode},
    {"full-access", &records::CliFacts::full_access_mode},
}};

constexpr const records::CliFacts& kCodex = records::kCodexCli;

}  // namespace

std::string normalize_permission_profile(std::string_view text) {
  const std::string word = ascii_lower(records::trim_unicode_whitespace(text));
  return word == "read-only" || word == "full-access" ? word : "standard";
}

std::string resolve_codex_sandbox_mode(const AcpSession& session, bool may_write) {
  if (!may_write || session.plan_mode) return std::string(kCodex.reading_mode);
  const auto chosen = session.permission_mode.find(std::string(kCodex.id));
  return chosen != session.permission_mode.end() ? chosen->second : std::string(kCodex.writing_mode);
}

std::string cli_mode_for_permission_profile(std::string_view profile, std::string_view cli_id,
                                            bool may_write) {
  // An id no row has takes Codex's words for reading and writing.
  const records::CliFacts* cli = records::find_cli_facts(cli_id);
  if (!may_write) return std::string((cli ? *cli : kCodex).reading_mode);
  // An unknown id gets the writing mode even under "full-access".
  if (!cli) return std::string(kCodex.writing_mode);
  const std::string normalized = normalize_permission_profile(profile);
  // Normalizing yields one of the three table names, so a row matches.
  for (const auto& row : kProfileModes)
    if (row.profile == normalized) return std::string((*cli).*row.mode);
  return std::string(kCodex.writing_mode);
}

}  // namespace quarrow::catalog
