/*
 * Holds the figures as plain structs and, in the records namespace, pairs their members with the
 * keys they are written under. Sessions come in as LocalUsageSession; aggregation turns them into
 * day, model, engine and week entries, gathered in UsageStatisticsOf. That template takes either
 * full sessions and days or their shortened forms, so both answers share one layout and one field
 * list. UsageStatisticsAnswer carries one of the two to the writer. A member added to a struct
 * reaches the page only once its Record names it too.
 */
#pragma once
// What the CLI history knows of past CLI sessions, and the usage statistics
// built from them. These records only travel to the page: they are written,
// never read back.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "records/record_kit.hpp"

namespace quarrow::history {

// Counts are summed member by member, so total_tokens is a figure of its own and need not equal
// the sum of the other four.
struct UsageTokenCounts {
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::int64_t cache_write_tokens = 0;
  std::int64_t cache_read_tokens = 0;
  std::int64_t total_tokens = 0;
};

// One CLI session as read from that CLI's own log.
struct LocalUsageSession {
  std::string session_id;
  // Absent rather than empty, so that the key is left out.
  std::optional<std::vector<std::string>> session_id_aliases;
  // Milliseconds since the Unix epoch; the local calendar day and the week windows are worked out
  // from it.
  std::int64_t timestamp = 0;
  // Matched without regard to ASCII case to find the engine, but used as written to group by
  // model, so two spellings give two ModelUsage entries.
  std::string model;
  UsageTokenCounts usage;
  double cost = 0.0;
  std::optional<std::string> summary;
  std::optional<std::string> source;
  std::optional<std::string> provider;
  std::optional<std::string> cwd;
  std::optional<std::string> source_path;
  std::optional<std::uint64_t> file_size_bytes;
  // Values of zero or below add nothing to the totals or to the daily changes.
  std::int64_t modified_lines = 0;
};

// One local calendar day; a day without sessions gets no entry, so a list of these can have gaps.
struct DailyUsage {
  std::string date;
  std::int64_t sessions = 0;
  UsageTokenCounts usage;
  double cost = 0.0;
  // Each model once, in the order the day's sessions first named it.
  std::vector<std::string> models_used;
};

struct ModelUsage {
  std::string model;
  double total_cost = 0.0;
  std::int64_t total_tokens = 0;
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  // Summed from the sessions' cache_write_tokens; only the name differs, here and in the written
  // key.
  std::int64_t cache_creation_tokens = 0;
  std::int64_t cache_read_tokens = 0;
  std::int64_t session_count = 0;
};

struct EngineUsageCount {
  std::string engine;
  std::int64_t count = 0;
};

// Only days with a positive line count get an entry, so this list can be shorter than the daily
// usage of the same sessions.
struct DailyCodeChanges {
  std::string date;
  std::int64_t modified_lines = 0;
};

struct WeekUsageSummary {
  std::int64_t sessions = 0;
  double cost = 0.0;
  std::int64_t tokens = 0;
};

// Percent change of the current week against the last: 15 sessions after 10 give 50.0, 5 after 10
// give -50.0. A last week of zero gives 0.0 whatever the current one holds.
struct WeeklyUsageTrends {
  double sessions = 0.0;
  double cost = 0.0;
  double tokens = 0.0;
};

struct WeeklyComparison {
  WeekUsageSummary current_week;
  WeekUsageSummary last_week;
  WeeklyUsageTrends trends;
};

// What the usage view reads of a session: the list it filters, sorts and pages.
struct ViewedUsageSession {
  // Nested so that the count is still written at usage.totalTokens, the same place as in the full
  // session.
  struct Tokens {
    std::int64_t total_tokens = 0;
  };
  std::string session_id;
  std::int64_t timestamp = 0;
  std::string model;
  Tokens usage;
  double cost = 0.0;
  std::optional<std::string> summary;
};

// What the usage view reads of a day.
struct ViewedDailyUsage {
  std::string date;
  std::int64_t sessions = 0;
  double cost = 0.0;
};

// Only the element types of sessions and daily_usage vary, which lets one Record serve both forms.
template <class Session, class Day>
struct UsageStatisticsOf {
  // The project's path when the reading was narrowed to one, otherwise the word "all" or
  // "current".
  std::string project_path;
  std::string project_name;
  // Counted after the date range and any cap were applied, so it equals the length of sessions.
  std::int64_t total_sessions = 0;
  UsageTokenCounts total_usage;
  double estimated_cost = 0.0;
  std::vector<Session> sessions;
  // Oldest day first, while sessions run newest first.
  std::vector<Day> daily_usage;
  WeeklyComparison weekly_comparison;
  // Highest cost first; models of equal cost stay in the order they were first met.
  std::vector<ModelUsage> by_model;
  std::int64_t total_engine_usage_count = 0;
  std::vector<EngineUsageCount> engine_usage;
  std::int64_t ai_code_modified_lines = 0;
  std::vector<DailyCodeChanges> daily_code_changes;
  std::int64_t last_updated = 0;
};

using LocalUsageStatistics = UsageStatisticsOf<LocalUsageSession, DailyUsage>;
// The same figures with the two long lists cut to what the usage view reads:
// over tens of thousands of sessions the page then receives a third of the text.
using ViewedUsageStatistics = UsageStatisticsOf<ViewedUsageSession, ViewedDailyUsage>;

// The command's answer: the whole statistics, or the viewed cut when asked for.
struct UsageStatisticsAnswer {
  std::variant<LocalUsageStatistics, ViewedUsageStatistics> value;
};

}  // namespace quarrow::history

namespace quarrow::records {

template <>
struct Record<history::UsageTokenCounts> {
  using T = history::UsageTokenCounts;
  static constexpr std::string_view name = "UsageTokenCounts";
  static constexpr auto fields() {
    return FieldList{field("inputTokens", &T::input_tokens), field("outputTokens", &T::output_tokens),
                     field("cacheWriteTokens", &T::cache_write_tokens),
                     field("cacheReadTokens", &T::cache_read_tokens), field("totalTokens", &T::total_tokens)};
  }
};

template <>
struct Record<history::LocalUsageSession> {
  using T = history::LocalUsageSession;
  static constexpr std::string_view name = "LocalUsageSession";
  static constexpr auto fields() {
    // Of the optional members, only the aliases and the file size are marked to be left out when
    // absent; the others use a plain field.
    return FieldList{field("sessionId", &T::session_id),
                     field("sessionIdAliases", &T::session_id_aliases).omit_when_absent(),
                     field("timestamp", &T::timestamp),
                     field("model", &T::model),
                     field("usage", &T::usage),
                     field("cost", &T::cost),
                     field("summary", &T::summary),
                     field("source", &T::source),
                     field("provider", &T::provider),
                     field("cwd", &T::cwd),
                     field("sourcePath", &T::source_path),
                     field("fileSizeBytes", &T::file_size_bytes).omit_when_absent(),
                     field("modifiedLines", &T::modified_lines)};
  }
};

template <>
struct Record<history::DailyUsage> {
  using T = history::DailyUsage;
  static constexpr std::string_view name = "DailyUsage";
  static constexpr auto fields() {
    return FieldList{field("date", &T::date), field("sessions", &T::sessions), field("usage", &T::usage),
                     field("cost", &T::cost), field("modelsUsed", &T::models_used)};
  }
};

template <>
struct Record<history::ModelUsage> {
  using T = history::ModelUsage;
  static constexpr std::string_view name = "ModelUsage";
  static constexpr auto fields() {
    return FieldList{field("model", &T::model),
                     field("totalCost", &T::total_cost),
                     field("totalTokens", &T::total_tokens),
                     field("inputTokens", &T::input_tokens),
                     field("outputTokens", &T::output_tokens),
                     field("cacheCreationTokens", &T::cache_creation_tokens),
                     field("cacheReadTokens", &T::cache_read_tokens),
                     field("sessionCount", &T::session_count)};
  }
};

template <>
struct Record<history::EngineUsageCount> {
  using T = history::EngineUsageCount;
  static constexpr std::string_view name = "EngineUsageCount";
  static constexpr auto fields() { return FieldList{field("engine", &T::engine), field("count", &T::count)}; }
};

template <>
struct Record<history::DailyCodeChanges> {
  using T = history::DailyCodeChanges;
  static constexpr std::string_view name = "DailyCodeChanges";
  static constexpr auto fields() {
    return FieldList{field("date", &T::date), field("modifiedLines", &T::modified_lines)};
  }
};

template <>
struct Record<history::WeekUsageSummary> {
  using T = history::WeekUsageSummary;
  static constexpr std::string_view name = "WeekUsageSummary";
  static constexpr auto fields() {
    return FieldList{field("sessions", &T::sessions), field("cost", &T::cost), field("tokens", &T::tokens)};
  }
};

template <>
struct Record<history::WeeklyUsageTrends> {
  using T = history::WeeklyUsageTrends;
  static constexpr std::string_view name = "WeeklyUsageTrends";
  static constexpr auto fields() {
    return FieldList{field("sessions", &T::sessions), field("cost", &T::cost), field("tokens", &T::tokens)};
  }
};

template <>
struct Record<history::WeeklyComparison> {
  using T = history::WeeklyComparison;
  static constexpr std::string_view name = "WeeklyComparison";
  static constexpr auto fields() {
    return FieldList{field("currentWeek", &T::current_week), field("lastWeek", &T::last_week),
                     field("trends", &T::trends)};
  }
};

template <>
struct Record<history::ViewedUsageSession::Tokens> {
  using T = history::ViewedUsageSession::Tokens;
  static constexpr std::string_view name = "ViewedUsageTokens";
  static constexpr auto fields() { return FieldList{field("totalTokens", &T::total_tokens)}; }
};

template <>
struct Record<history::ViewedUsageSession> {
  using T = history::ViewedUsageSession;
  static constexpr std::string_view name = "ViewedUsageSession";
  static constexpr auto fields() {
    // The summary key is left out when absent here, unlike in the full session, so a reader of
    // this form must accept a missing key.
    return FieldList{field("sessionId", &T::session_id),
                     field("timestamp", &T::timestamp),
                     field("model", &T::model),
                     field("usage", &T::usage),
                     field("cost", &T::cost),
                     field("summary", &T::summary).omit_when_absent()};
  }
};

template <>
struct Record<history::ViewedDailyUsage> {
  using T = history::ViewedDailyUsage;
  static constexpr std::string_view name = "ViewedDailyUsage";
  static constexpr auto fields() {
    return FieldList{field("date", &T::date), field("sessions", &T::sessions), field("cost", &T::cost)};
  }
};

template <class Session, class Day>
struct Record<history::UsageStatisticsOf<Session, Day>> {
  using T = history::UsageStatisticsOf<Session, Day>;
  // Chosen from Session alone: any session type other than LocalUsageSession takes the viewed
  // name, so a third instantiation would share it.
  static constexpr std::string_view name =
      std::is_same_v<Session, history::LocalUsageSession> ? "LocalUsageStatistics" : "ViewedUsageStatistics";
  static constexpr auto fields() {
    return FieldList{field("projectPath", &T::project_path),
                     field("projectName", &T::project_name),
                     field("totalSessions", &T::total_sessions),
                     field("totalUsage", &T::total_usage),
                     field("estimatedCost", &T::estimated_cost),
                     field("sessions", &T::sessions),
                     field("dailyUsage", &T::daily_usage),
                     field("weeklyComparison", &T::weekly_comparison),
                     field("byModel", &T::by_model),
                     field("totalEngineUsageCount", &T::total_engine_usage_count),
                     field("engineUsage", &T::engine_usage),
                     field("aiCodeModifiedLines", &T::ai_code_modified_lines),
                     field("dailyCodeChanges", &T::daily_code_changes),
                     field("lastUpdated", &T::last_updated)};
  }
};

// Written as the statistics it holds; the page tells the two apart by what it asked for.
template <>
struct Codec<history::UsageStatisticsAnswer> {
  // The visitor runs with the type actually held; decay_t strips const and reference so that the
  // matching Codec is found. No tag or wrapper is written around the statistics.
  static void write(JsonWriter& w, const history::UsageStatisticsAnswer& answer) {
    std::visit([&](const auto& stats) { Codec<std::decay_t<decltype(stats)>>::write(w, stats); },
               answer.value);
  }
  // Offers both shapes as alternatives, since write adds no marker. An alternative added to the
  // variant has to be listed here by hand, while write picks it up by itself.
  static Json shape(ShapeBook& book) {
    return Json{{"anyOf", Json::array({Codec<history::LocalUsageStatistics>::shape(book),
                                       Codec<history::ViewedUsageStatistics>::shape(book)})}};
  }
};

}  // namespace quarrow::records
