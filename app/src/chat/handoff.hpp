#pragma once
// The hand-over of a tab's task from one CLI to another: the page's request,
// the checks made before the source CLI is asked for its summary, and the
// result. The worker that runs the source CLI belongs to the chat turns.

#include <optional>
#include <string>
#include <vector>

#include "chat/chat_requests.hpp"
#include "chat/compacted_summary.hpp"
#include "platform/expected.hpp"
#include "platform/poison_mutex.hpp"
#include "records/app_state_records.hpp"
#include "records/record_kit.hpp"

namespace quarrow::chat {

struct CliHandoffRequest {
  std::string terminal_tab_id;
  std::string workspace_id;
  std::string project_root;
  std::string project_name;
  std::string from_cli;
  std::string to_cli;
  std::optional<std::string> reason;
  std::optional<std::string> latest_user_prompt;
  std::optional<std::string> latest_assistant_summary;
  std::vector<std::string> relevant_files;
  std::vector<ChatContextTurn> recent_turns;
  std::optional<std::vector<CompactedSummary>> compacted_summaries;
  std::optional<WorkingMemoryPayload> working_memory;
  std::optional<std::string> model_override;
};

struct CliHandoffResult {
  std::string summary;
  std::string created_at;  // local "%Y-%m-%d %H:%M:%S"
};

// The answer to cancelling a tab's hand-over preparation: whether one was
// still being prepared (and is now ended).
struct CliHandoffCancelResult {
  bool cancelled = false;
};

// The first check before the worker, different CLIs (exact bytes), then the
// program detection found for the agent card whose id is exactly fromCli
// (none without one; a run on an SSH host needs none). The state lock is held
// only for the look-up.
Expected<std::optional<std::string>> handoff_source_command_path(const CliHandoffRequest& request,
                                                                 PoisonMutex<records::AppStateDto>& state);

}  // namespace quarrow::chat

template <>
struct quarrow::records::Record<quarrow::chat::CliHandoffRequest> {
  using T = quarrow::chat::CliHandoffRequest;
  static constexpr std::string_view name = "CliHandoffRequest";
  static constexpr auto fields() {
    return FieldList{field("terminalTabId", &T::terminal_tab_id),
                     field("workspaceId", &T::workspace_id),
                     field("projectRoot", &T::project_root),
                     field("projectName", &T::project_name),
                     field("fromCli", &T::from_cli),
                     field("toCli", &T::to_cli),
                     field("reason", &T::reason),
                     field("latestUserPrompt", &T::latest_user_prompt),
                     field("latestAssistantSummary", &T::latest_assistant_summary),
                     field("relevantFiles", &T::relevant_files, use_default),
                     field("recentTurns", &T::recent_turns, use_default),
                     field("compactedSummaries", &T::compacted_summaries, use_default),
                     field("workingMemory", &T::working_memory, use_default),
                     field("modelOverride", &T::model_override)};
  }
};

template <>
struct quarrow::records::Record<quarrow::chat::CliHandoffCancelResult> {
  using T = quarrow::chat::CliHandoffCancelResult;
  static constexpr std::string_view name = "CliHandoffCancelResult";
  static constexpr auto fields() { return FieldList{field("cancelled", &T::cancelled)}; }
};

template <>
struct quarrow::records::Record<quarrow::chat::CliHandoffResult> {
  using T = quarrow::chat::CliHandoffResult;
  static constexpr std::string_view name = "CliHandoffResult";
  static constexpr auto fields() {
    return FieldList{field("summary", &T::summary), field("createdAt", &T::created_at)};
  }
};
