#pragma once
// The usage view's figures, read afresh from the three CLIs' logs on every
// call: sessions, tokens, costs, models, engines and changed lines per local
// day and rolling week.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/usage_records.hpp"
#include "platform/expected.hpp"

namespace quarrow::history {

// The command: each argument may be absent (scope "current", provider "all",
// date range "7d").
Expected<LocalUsageStatistics> local_usage_statistics(const std::optional<std::string>& scope,
                                                      const std::optional<std::string>& provider,
                                                      const std::optional<std::string>& date_range,
                                                      const std::optional<std::string>& workspace_path);

// The command as the page calls it: `view_fields` true answers the viewed cut.
Expected<UsageStatisticsAnswer> local_usage_statistics_answer(
    const std::optional<std::string>& scope, const std::optional<std::string>& provider,
    const std::optional<std::string>& date_range, const std::optional<std::string>& workspace_path,
    std::optional<bool> view_fields);

// The statistics cut to what the usage view reads.
ViewedUsageStatistics viewed_usage_statistics(LocalUsageStatistics stats);

// The aggregation alone, over sessions already read and filtered, newest
// first; `provider` is the command's argument (the engine label's last
// fallback and the Claude-only cap).
LocalUsageStatistics aggregate_usage_statistics(std::vector<LocalUsageSession> sessions,
                                                const std::string& provider, std::int64_t now);

// The local calendar day of a time in milliseconds, "%Y-%m-%d" ("1970-01-01"
// when it cannot be represented).
std::string local_day_key(std::int64_t millis);

}  // namespace quarrow::history
