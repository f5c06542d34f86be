#pragma once
// The completion record a finished run posts to the user's webhook, and the
// post itself: one HTTP(S) POST of compact JSON, its outcome ignored.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "automation/internal/runs.hpp"
#include "records/record_kit.hpp"

namespace quarrow::automation {

struct CompletionWebhookGoal {
  std::string title;
  std::string status;
  std::uint64_t round_count = 0;
};

struct CompletionWebhookRun {
  std::string id;
  std::string project_name;
  std::string status;
  std::optional<std::string> summary;
  std::optional<std::string> completed_at;
  std::vector<CompletionWebhookGoal> goals;
};

struct CompletionWebhookPayload {
  std::string event = "automation_completed";
  std::string timestamp;  // now, UTC with "+00:00"
  CompletionWebhookRun run;
};

CompletionWebhookPayload build_completion_webhook_payload(const AutomationRun& run);

// Blocks for at most `limit` (the whole request); http and https only, for
// the request and any redirect. Nothing comes back: no status, no error.
void post_completion_webhook(const std::string& url, const CompletionWebhookPayload& payload,
                             std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace quarrow::automation

template <>
struct quarrow::records::Record<quarrow::automation::CompletionWebhookGoal> {
  static constexpr std::string_view name = "CompletionWebhookGoal";
  static constexpr auto fields() {
    using G = quarrow::automation::CompletionWebhookGoal;
    return FieldList{field("title", &G::title), field("status", &G::status),
                     field("round_count", &G::round_count)};
  }
};

template <>
struct quarrow::records::Record<quarrow::automation::CompletionWebhookRun> {
  static constexpr std::string_view name = "CompletionWebhookRun";
  static constexpr auto fields() {
    using R = quarrow::automation::CompletionWebhookRun;
    return FieldList{
        field("id", &R::id),           field("project_name", &R::project_name), field("status", &R::status),
        field("summary", &R::summary), field("completed_at", &R::completed_at), field("goals", &R::goals)};
  }
};

template <>
struct quarrow::records::Record<quarrow::automation::CompletionWebhookPayload> {
  static constexpr std::string_view name = "CompletionWebhookPayload";
  static constexpr auto fields() {
    using P = quarrow::automation::CompletionWebhookPayload;
    return FieldList{field("event", &P::event), field("timestamp", &P::timestamp), field("run", &P::run)};
  }
};
