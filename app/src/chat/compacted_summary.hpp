#pragma once
// A tab's conversation in condensed form: the page's compacted summaries (kept
// with the stored session and passed on at a hand-over) and the working memory
// of a hand-over request. Both are read from the page's JSON; only the summary
// is written out again, unchanged.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::chat {

struct CompactedSummary {
  std::string id;
  std::string source_tab_id;
  std::string source_cli;
  std::string timestamp;
  std::string intent;
  std::string technical_context;
  std::vector<std::string> changed_files;
  std::string errors_and_fixes;
  std::string current_state;
  std::string next_steps;
  std::uint64_t token_estimate = 0;
  std::uint64_t version = 0;

  bool operator==(const CompactedSummary&) const = default;
};

struct WorkingMemoryPayload {
  std::vector<std::string> modified_files;
  std::vector<std::string> active_errors;
  std::vector<std::string> recent_commands;
  std::string build_status;
  std::vector<std::string> key_decisions;
  std::vector<std::string> contributing_clis;

  bool operator==(const WorkingMemoryPayload&) const = default;
};

inline std::string compacted_summary_expectation_text() { return "struct CompactedSummary"; }
inline std::string working_memory_payload_expectation_text() { return "struct WorkingMemoryPayload"; }

// Lists of summaries: each element in object or array form; the first bad
// element fails the whole list.
Expected<std::vector<CompactedSummary>> deserialize_compacted_summary_list_seq(const records::Json& value);
Expected<std::vector<CompactedSummary>> deserialize_compacted_summary_list_from_json_text(
    std::string_view text);
std::string serialize_compacted_summary_list(const std::vector<CompactedSummary>& summaries);

}  // namespace quarrow::chat

template <>
struct quarrow::records::Record<quarrow::chat::CompactedSummary> {
  using T = quarrow::chat::CompactedSummary;
  static constexpr std::string_view name = "CompactedSummary";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id),
                     field("sourceTabId", &T::source_tab_id),
                     field("sourceCli", &T::source_cli),
                     field("timestamp", &T::timestamp),
                     field("intent", &T::intent),
                     field("technicalContext", &T::technical_context),
                     field("changedFiles", &T::changed_files, use_default),
                     field("errorsAndFixes", &T::errors_and_fixes),
                     field("currentState", &T::current_state),
                     field("nextSteps", &T::next_steps),
                     field("tokenEstimate", &T::token_estimate),
                     field("version", &T::version)};
  }
};

template <>
struct quarrow::records::Record<quarrow::chat::WorkingMemoryPayload> {
  using T = quarrow::chat::WorkingMemoryPayload;
  static constexpr std::string_view name = "WorkingMemoryPayload";
  static constexpr auto fields() {
    return FieldList{field("modifiedFiles", &T::modified_files, use_default),
                     field("activeErrors", &T::active_errors, use_default),
                     field("recentCommands", &T::recent_commands, use_default),
                     field("buildStatus", &T::build_status, use_default),
                     field("keyDecisions", &T::key_decisions, use_default),
                     field("contributingClis", &T::contributing_clis, use_default)};
  }
};
