#pragma once
// claude-approval-rules.json: read once at start-up, written only when missing.

#include <string>
#include <string_view>

#include "core/app_store_parts.hpp"
#include "platform/expected.hpp"

namespace quarrow::core {

Expected<ClaudeApprovalRules> read_claude_approval_rules(std::string_view text);
// Only "alwaysAllowByProject", pretty with a two-space indent.
std::string claude_approval_rules_json(const ClaudeApprovalRules& rules);

// Start-up's step: the rules of the file in `data_dir`; a missing file is
// created holding the empty rules; any failure gives the empty rules and
// leaves an existing file untouched.
ClaudeApprovalRules load_claude_approval_rules(const std::string& data_dir);

}  // namespace quarrow::core
