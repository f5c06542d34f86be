/*
 * Turns the remembered approvals into JSON and back through a record description with a single
 * field, so the automatic tabs never reach the text. Loading uses the same description and falls
 * back to empty rules.
 */
#include "core/claude_approval_rules.hpp"

#include "platform/atomic_file.hpp"
#include "platform/data_dir.hpp"
#include "platform/instance_lock.hpp"
#include "records/record_file.hpp"
#include "records/record_kit.hpp"

template <>
struct quarrow::records::Record<quarrow::core::ClaudeApprovalRules> {
  static constexpr std::string_view name = "ClaudeApprovalRules";
  static constexpr auto fields() {
    return FieldList{field("alwaysAllowByProject",
                           &quarrow::core::ClaudeApprovalRules::always_allow_by_project, use_default)};
  }
};

namespace quarrow::core {

Expected<ClaudeApprovalRules> read_claude_approval_rules(std::string_view text) {
  auto rules = records::read_json_text<ClaudeApprovalRules>(text);
  if (rules) rules->auto_approval_tabs.clear();
  return rules;
}

std::string claude_approval_rules_json(const ClaudeApprovalRules& rules) {
  return records::to_json_pretty(rules);
}

ClaudeApprovalRules load_claude_approval_rules(const std::string& data_dir) {
  const std::string path = join_path(data_dir, "claude-approval-rules.json");
  if (!path_exists(path)) {
    // The write's result is dropped: the rules are empty either way, and if the file is still
    // missing, the next load tries again.
    ClaudeApprovalRules empty;
    (void)write_state_file(path, claude_approval_rules_json(empty));
    return empty;
  }
  auto rules = records::read_record_file<ClaudeApprovalRules>(path, records::RecordFileAccess::Owner);
  // Covers both a failed read and one that gave no record; nothing is written back.
  if (!rules || !*rules) return {};
  (*rules)->auto_approval_tabs.clear();
  return std::move(**rules);
}

}  // namespace quarrow::core
