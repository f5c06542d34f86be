#pragma once
// How freely a CLI may act, in each CLI's own words: the Codex sandbox mode of
// a chat turn, and the mode an automation permission profile stands for.

#include <string>
#include <string_view>

#include "catalog/acp_session.hpp"

namespace quarrow::catalog {

// Trimmed, ASCII lower-cased: "read-only" or "full-access"; anything else
// "standard".
std::string normalize_permission_profile(std::string_view text);

// "read-only" when the turn may not write or the session is in plan mode;
// else the session's "codex" permission mode as stored, else
// "workspace-write". `session` is the turn's own value, not the shared state.
std::string resolve_codex_sandbox_mode(const AcpSession& session, bool may_write);

// The mode to pass to `cli_id` ("codex", "claude", "gemini", compared
// exactly) for a run under the profile; a run that may not write gets
// "plan" (Claude, Gemini) or "read-only", whatever the profile.
std::string cli_mode_for_permission_profile(std::string_view profile, std::string_view cli_id,
                                            bool may_write);

}  // namespace quarrow::catalog
