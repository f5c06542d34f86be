/*
 * Turns the CLIs' session logs into usage statistics. local_usage_statistics reads one CLI or all
 * three, drops sessions before the date bound, merges the lists newest first and hands the result
 * to aggregate_usage_statistics, which folds it in one pass into totals, days, models, engines and
 * two weeks. The merge has to come first, since a cap in the aggregation keeps the front of the
 * list. Project names are set last, and on request the result is cut to the viewed form. One clock
 * reading serves the date bound, the week windows and last_updated.
 */
#include "history/usage_statistics.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <ctime>
#include <map>
#include <unordered_map>

#include "history/internal/log_reading.hpp"
#include "history/internal/reading_jobs.hpp"
#include "history/internal/usage_readers.hpp"
#include "platform/ascii_text.hpp"
#include "platform/saturating_sum.hpp"
#include "records/cli_facts.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::history {

namespace {

constexpr std::int64_t kDayMillis = 86'400'000;
constexpr std::int64_t kWeekMillis = 7 * kDayMillis;
// Applies when Claude alone is asked for: of 500 sessions read, the newest 200 are kept and the
// figures cover only those.
constexpr std::size_t kClaudeOnlyCap = 200;
// Bounds a list searched linearly for each session; pairs beyond it are still counted, only their
// label is worked out anew each time.
constexpr std::size_t kRememberedEngines = 32;

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The CLI a session came from: by its model, then its provider, then the one
// the statistics were asked for.
const records::CliFacts* engine_cli(const LocalUsageSession& s, const records::CliFacts* asked) {
  // The model outranks the provider: a model containing "claude" counts as Claude even when the
  // provider says "openai".
  const std::string model = ascii_lower(s.model);
  if (contains(model, "claude")) return &records::kClaudeCli;
  if (contains(model, "gemini")) return &records::kGeminiCli;
  if (contains(model, "gpt") || contains(model, "codex")) return &records::kCodexCli;
  const std::string provider = ascii_lower(s.provider.value_or(""));
  if (contains(provider, "anthropic") || contains(provider, "claude")) return &records::kClaudeCli;
  if (contains(provider, "gemini") || contains(provider, "google")) return &records::kGeminiCli;
  if (contains(provider, "openai")) return &records::kCodexCli;
  return asked;
}

std::string engine_label(const LocalUsageSession& s, const records::CliFacts* asked) {
  const records::CliFacts* cli = engine_cli(s, asked);
  return cli ? std::string(cli->product) : "Other/Custom";
}

// A total order on doubles (NaN above every number), as a sortable integer.
std::int64_t total_order_key(double v) {
  // For a negative value bits >> 63 is all ones, and the unsigned shift clears its top bit, so the
  // XOR flips everything but the sign. That puts -2.0 below -1.0, which the raw bits would order
  // the other way round; non-negative values pass unchanged.
  auto bits = std::bit_cast<std::int64_t>(v);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

double percent_change(double current, double last) {
  return last != 0.0 ? (current - last) / last * 100.0 : 0.0;
}

// The last component of a path, trailing "/" ignored; empty when none.
std::string project_folder_name(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // By now "/work/app/" is "/work/app" and gives "app"; "/" has become empty and gives an empty
  // name.
  const std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "." || name == "..") return {};
  return std::string(name);
}

// A CODEX_HOME that is set but empty counts as unset. With neither it nor a profile folder the
// list is empty, so the Codex reader gets no folder to look in.
std::vector<std::string> codex_folders() {
  std::string root;
  if (const char* home = std::getenv("CODEX_HOME"); home && *home) {
    root = home;
  } else if (auto profile = profile_folder()) {
    root = *profile + "/.codex";
  } else {
    return {};
  }
  return {root + "/sessions", root + "/archived_sessions"};
}

std::vector<LocalUsageSession> read_usage_sessions_of(const records::CliFacts& cli,
                                                      const std::optional<std::string>& filter) {
  switch (cli.kind) {
    case records::CliKind::codex:
      return read_codex_usage_sessions(codex_folders(), filter);
    case records::CliKind::claude:
      return read_claude_usage_sessions(filter);
    case records::CliKind::gemini:
      return read_gemini_usage_sessions(filter);
  }
  return {};
}

// Saturating, so a huge count in a log pins the sum at its limit instead of overflowing a signed
// integer, which is undefined behaviour.
void add_counts(UsageTokenCounts& sum, const UsageTokenCounts& add) {
  add_saturating(sum.input_tokens, add.input_tokens);
  add_saturating(sum.output_tokens, add.output_tokens);
  add_saturating(sum.cache_write_tokens, add.cache_write_tokens);
  add_saturating(sum.cache_read_tokens, add.cache_read_tokens);
  add_saturating(sum.total_tokens, add.total_tokens);
}

void add_week(WeekUsageSummary& week, const LocalUsageSession& s) {
  ++week.sessions;
  week.cost += s.cost;
  add_saturating(week.tokens, s.usage.total_tokens);
}

}  // namespace

std::string local_day_key(std::int64_t millis) {
  std::int64_t seconds = millis / 1000;
  // Division rounds toward zero, so a time before 1970 may need one second less: -1 ms gives 0
  // with remainder -1 and becomes -1, while -1000 ms is already exact.
  if (millis % 1000 < 0) --seconds;
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  char text[32];
  // The day follows the local time zone. A time that cannot be converted or formatted is filed
  // under the fixed date.
  if (!::localtime_r(&t, &tm) || std::strftime(text, sizeof text, "%Y-%m-%d", &tm) == 0) return "1970-01-01";
  return text;
}

// Expects the sessions newest first and takes them over; they end up in the result. An empty list
// gives zero totals and zero trends.
LocalUsageStatistics aggregate_usage_statistics(std::vector<LocalUsageSession> sessions,
                                                const std::string& provider, std::int64_t now) {
  const records::CliFacts* asked =
      records::find_cli_facts(ascii_lower(records::trim_unicode_whitespace(provider)));
  LocalUsageStatistics stats;
  // Cut before the loop, so that the totals agree with the sessions listed.
  if (asked && asked->kind == records::CliKind::claude && sessions.size() > kClaudeOnlyCap)
    sessions.resize(kClaudeOnlyCap);
  // The keys are year-month-day text, so walking these ordered maps later gives the days oldest
  // first.
  std::map<std::string, DailyUsage> days;
  std::map<std::string, std::int64_t> changed_days;
  std::vector<ModelUsage> models;
  // Holds positions rather than pointers, because models may move its elements as it grows.
  std::unordered_map<std::string, std::size_t> model_index;
  std::map<std::string, std::int64_t> engines;
  // The engine of each model and provider pair met so far: few pairs, many sessions.
  struct EngineOf {
    // The views point into the strings of sessions, and count into a node of engines, which
    // std::map does not move on insertion. So sessions must stay untouched until the loop is over.
    std::string_view model;
    std::optional<std::string_view> provider;
    std::int64_t* count;
  };
  std::vector<EngineOf> engine_of;
  WeekUsageSummary current_week, last_week;
  for (const LocalUsageSession& s : sessions) {
    // The sessions' own totals: a reader that counts cached tokens inside the
    // input has already left them out of its total.
    add_counts(stats.total_usage, s.usage);
    stats.estimated_cost += s.cost;
    if (s.modified_lines > 0) add_saturating(stats.ai_code_modified_lines, s.modified_lines);
    const std::optional<std::string_view> provider_of =
        s.provider ? std::optional<std::string_view>(*s.provider) : std::nullopt;
    auto known = std::find_if(engine_of.begin(), engine_of.end(), [&](const EngineOf& e) {
      return e.model == s.model && e.provider == provider_of;
    });
    if (known == engine_of.end()) {
      std::int64_t* count = &engines[engine_label(s, asked)];
      if (engine_of.size() < kRememberedEngines) engine_of.push_back({s.model, provider_of, count});
      ++*count;
    } else {
      ++*known->count;
    }
    const std::string day = local_day_key(s.timestamp);
    DailyUsage& daily = days[day];
    daily.date = day;
    ++daily.sessions;
    daily.cost += s.cost;
    add_counts(daily.usage, s.usage);
    if (std::find(daily.models_used.begin(), daily.models_used.end(), s.model) == daily.models_used.end())
      daily.models_used.push_back(s.model);
    // The check keeps days without changed lines out of the list, as changed_days[day] would
    // create an entry.
    if (s.modified_lines > 0) add_saturating(changed_days[day], s.modified_lines);
    auto at = model_index.find(s.model);
    if (at == model_index.end()) {
      at = model_index.emplace(s.model, models.size()).first;
      models.emplace_back();
      models.back().model = s.model;
    }
    ModelUsage& model = models[at->second];
    ++model.session_count;
    model.total_cost += s.cost;
    add_saturating(model.total_tokens, s.usage.total_tokens);
    add_saturating(model.input_tokens, s.usage.input_tokens);
    add_saturating(model.output_tokens, s.usage.output_tokens);
    add_saturating(model.cache_creation_tokens, s.usage.cache_write_tokens);
    add_saturating(model.cache_read_tokens, s.usage.cache_read_tokens);
    // A session exactly 7 days old is in the current week, one a millisecond older in the last,
    // and one exactly 14 days old still in the last. Anything older counts in the other figures
    // but in neither week.
    if (s.timestamp >= now - kWeekMillis) {
      add_week(current_week, s);
    } else if (s.timestamp >= now - 2 * kWeekMillis) {
      add_week(last_week, s);
    }
  }
  stats.total_sessions = static_cast<std::int64_t>(sessions.size());
  for (auto& [day, usage] : days) stats.daily_usage.push_back(std::move(usage));
  for (auto& [day, lines] : changed_days) stats.daily_code_changes.push_back({day, lines});
  // Compares keys because a NaN cost under plain > would break the strict weak ordering the sort
  // requires.
  std::stable_sort(models.begin(), models.end(), [](const ModelUsage& a, const ModelUsage& b) {
    return total_order_key(a.total_cost) > total_order_key(b.total_cost);
  });
  stats.by_model = std::move(models);
  // Each session raised exactly one counter, so this total equals total_sessions. Labels come in
  // text order, which the stable sort below keeps among equal counts.
  for (const auto& [engine, count] : engines) {
    stats.engine_usage.push_back({engine, count});
    stats.total_engine_usage_count += count;
  }
  std::stable_sort(stats.engine_usage.begin(), stats.engine_usage.end(),
                   [](const EngineUsageCount& a, const EngineUsageCount& b) { return a.count > b.count; });
  stats.weekly_comparison.current_week = current_week;
  stats.weekly_comparison.last_week = last_week;
  stats.weekly_comparison.trends.sessions = last_week.sessions != 0
                                                ? percent_change(static_cast<double>(current_week.sessions),
                                                                 static_cast<double>(last_week.sessions))
                                                : 0.0;
  stats.weekly_comparison.trends.cost = percent_change(current_week.cost, last_week.cost);
  stats.weekly_comparison.trends.tokens =
      last_week.tokens != 0
          ? percent_change(static_cast<double>(current_week.tokens), static_cast<double>(last_week.tokens))
          : 0.0;
  // Moved only now: the loop's views and the session count needed the list intact.
  stats.sessions = std::move(sessions);
  stats.last_updated = now;
  return stats;
}

Expected<LocalUsageStatistics> local_usage_statistics(const std::optional<std::string>& scope_arg,
                                                      const std::optional<std::string>& provider_arg,
                                                      const std::optional<std::string>& date_range_arg,
                                                      const std::optional<std::string>& workspace_path) {
  const std::string scope = scope_arg.value_or("current");
  const std::string provider = provider_arg.value_or("all");
  const std::string date_range = date_range_arg.value_or("7d");
  std::optional<std::string> path;
  if (workspace_path) {
    std::string trimmed = records::trim_unicode_whitespace(*workspace_path);
    if (!trimmed.empty()) path = std::move(trimmed);
  }
  // Only "current" with a non-blank path narrows the reading; any other scope ignores the path.
  const std::optional<std::string> filter = scope == "current" ? path : std::nullopt;

  const std::int64_t now = clock_millis();
  // Zero means no bound, and it stays so for any range other than the two below.
  std::int64_t bound = 0;
  if (date_range == "30d") bound = now - 30 * kDayMillis;
  if (date_range == "7d") bound = now - kWeekMillis;

  // Each reader answers newest first; the lists merge into one.
  std::vector<std::vector<LocalUsageSession>> lists;
  std::vector<LocalUsageSession> room;
  // Normalised just as in aggregate_usage_statistics, so both agree on whether a single CLI was
  // asked for; the cap there relies on it.
  const records::CliFacts* only =
      records::find_cli_facts(ascii_lower(records::trim_unicode_whitespace(provider)));
  if (only) {
    lists.push_back(read_usage_sessions_of(*only, filter));
  } else {
    // On equal times Codex comes first, then Claude, then Gemini.
    lists.resize(3);
    // Claude's files are read first: its repeat check, the most any reader
    // has left to do once its files are read, then runs while the others'
    // files are read.
    std::vector<ReadingJob> jobs;
    // The jobs fill these slots in place, so lists must not be resized until they have run. The
    // slot decides the order on equal times, the push order the order of reading.
    jobs.push_back(claude_reading_job(filter, lists[1]));
    jobs.push_back(codex_reading_job(codex_folders(), filter, lists[0]));
    jobs.push_back(gemini_reading_job(filter, lists[2]));
    // Room for the merged list, a record per file at most, made by the
    // thread that walked last while the others read: on some machines a page
    // is slow to touch the first time, and the merge runs alone.
    run_reading_jobs(jobs, [&](std::size_t files) { room.resize(files); });
  }
  if (bound > 0)
    for (auto& list : lists)
      std::erase_if(list, [&](const LocalUsageSession& s) { return s.timestamp < bound; });
  std::vector<LocalUsageSession> sessions = merge_newest_first(lists, std::move(room));

  LocalUsageStatistics stats = aggregate_usage_statistics(std::move(sessions), provider, now);
  if (scope == "all") {
    stats.project_path = "all";
    stats.project_name = "全部项目";
  } else if (filter) {
    stats.project_path = *filter;
    const std::string name = project_folder_name(*filter);
    stats.project_name = name.empty() ? "当前项目" : name;
  } else {
    // Reached for "current" without a usable path, and for a scope that is neither "current" nor
    // "all".
    stats.project_path = "current";
    stats.project_name = "当前项目";
  }
  return stats;
}

// Takes the statistics over and moves out what it keeps. Members are carried across by hand, so
// one added to UsageStatisticsOf stays at its default here until it gets a line too.
ViewedUsageStatistics viewed_usage_statistics(LocalUsageStatistics stats) {
  ViewedUsageStatistics out;
  out.project_path = std::move(stats.project_path);
  out.project_name = std::move(stats.project_name);
  out.total_sessions = stats.total_sessions;
  out.total_usage = stats.total_usage;
  out.estimated_cost = stats.estimated_cost;
  out.sessions.reserve(stats.sessions.size());
  for (LocalUsageSession& s : stats.sessions)
    out.sessions.push_back({std::move(s.session_id),
                            s.timestamp,
                            std::move(s.model),
                            {s.usage.total_tokens},
                            s.cost,
                            std::move(s.summary)});
  out.daily_usage.reserve(stats.daily_usage.size());
  // The day's token counts and model list are dropped; the overall total_usage keeps its full
  // breakdown.
  for (DailyUsage& d : stats.daily_usage) out.daily_usage.push_back({std::move(d.date), d.sessions, d.cost});
  out.weekly_comparison = stats.weekly_comparison;
  out.by_model = std::move(stats.by_model);
  out.total_engine_usage_count = stats.total_engine_usage_count;
  out.engine_usage = std::move(stats.engine_usage);
  out.ai_code_modified_lines = stats.ai_code_modified_lines;
  out.daily_code_changes = std::move(stats.daily_code_changes);
  out.last_updated = stats.last_updated;
  return out;
}

Expected<UsageStatisticsAnswer> local_usage_statistics_answer(
    const std::optional<std::string>& scope, const std::optional<std::string>& provider,
    const std::optional<std::string>& date_range, const std::optional<std::string>& workspace_path,
    std::optional<bool> view_fields) {
  auto stats = local_usage_statistics(scope, provider, date_range, workspace_path);
  // A failure is passed on before either form is built; after that, leaving out view_fields means
  // the full form.
  if (!stats) return Error{stats.error()};
  if (view_fields.value_or(false)) return UsageStatisticsAnswer{viewed_usage_statistics(std::move(*stats))};
  return UsageStatisticsAnswer{std::move(*stats)};
}

}  // namespace quarrow::history
