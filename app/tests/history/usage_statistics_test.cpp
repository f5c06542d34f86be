/*
 * Checks how usage figures are drawn from the session logs of the Codex, Claude and Gemini CLIs,
 * in three layers. The first tests hand sessions built in memory to aggregate_usage_statistics
 * with a fixed clock value, so the expected day, week, model and engine figures can be worked out
 * by hand. The UsageCommand tests write small logs under a test home and let
 * local_usage_statistics find and read them. The UsageInvoke tests run the command through
 * quarrow-invoke and check its JSON. Day keys depend on the process time zone, so tests that
 * expect a date set the zone first.
 */
#include <atomic>
#include <ctime>
#include <fstream>
#include <limits>
#include <thread>

#include "history/usage_statistics.hpp"
#include "history_test_support.hpp"
#include "records/record_kit.hpp"
#include "support/programs.hpp"
#include "support/wait.hpp"

namespace quarrow::history::test {
namespace {

// One day in the unit of the session timestamps, milliseconds: 24 * 3600 * 1000.
constexpr std::int64_t kDay = 86'400'000;

// The local time zone for one test; localtime_r reads TZ only through tzset.
class ScopedZone {
 public:
  // env_ is initialised before the body runs, so tzset already reads the new zone.
  explicit ScopedZone(const char* zone) : env_("TZ", zone) { ::tzset(); }
  ~ScopedZone() { ::tzset(); }

 private:
  quarrow_test::ScopedEnv env_;
};

// The four counts are the tokens as input, 1 output, 2 cache write and 3 cache read, hence the
// total of tokens + 6: the default 10 gives 16. The id comes from the time, so sessions in one
// test need different times to have different ids.
LocalUsageSession session(std::int64_t time, const std::string& model, std::int64_t tokens = 10,
                          double cost = 1.0, std::optional<std::string> provider = std::nullopt) {
  LocalUsageSession s;
  s.session_id = "s" + std::to_string(time);
  s.timestamp = time;
  s.model = model;
  s.usage = {tokens, 1, 2, 3, tokens + 6};
  s.cost = cost;
  s.provider = std::move(provider);
  return s;
}

TEST(UsageRecords, EmptyStatisticsAndOmittedSessionKeys) {
  auto stats = aggregate_usage_statistics({}, "all", 5);
  stats.project_path = "all";
  stats.project_name = "全部项目";
  // Compares the whole text, which pins the key order and the number forms as well: counts print
  // as 0, costs and trends as 0.0. The clock argument 5 comes back as lastUpdated, and empty lists
  // are written as [] instead of being left out.
  EXPECT_EQ(
      records::to_json_compact(stats),
      R"({"projectPath":"all","projectName":"全部项目","totalSessions":0,)"
      R"("totalUsage":{"inputTokens":0,"outputTokens":0,"cacheWriteTokens":0,"cacheReadTokens":0,"totalTokens":0},)"
      R"("estimatedCost":0.0,"sessions":[],"dailyUsage":[],"weeklyComparison":{"currentWeek":{"sessions":0,)"
      R"("cost":0.0,"tokens":0},"lastWeek":{"sessions":0,"cost":0.0,"tokens":0},"trends":{"sessions":0.0,)"
      R"("cost":0.0,"tokens":0.0}},"byModel":[],"totalEngineUsageCount":0,"engineUsage":[],)"
      R"("aiCodeModifiedLines":0,"dailyCodeChanges":[],"lastUpdated":5})");

  // JSON has no NaN, so such a cost becomes null. Unset optional fields also print as null, except
  // sessionIdAliases and fileSizeBytes, whose keys are missing from the text altogether. A
  // negative line count is written unchanged.
  LocalUsageSession s;
  s.session_id = "a";
  s.cost = std::numeric_limits<double>::quiet_NaN();
  s.modified_lines = -3;
  EXPECT_EQ(
      records::to_json_compact(s),
      R"({"sessionId":"a","timestamp":0,"model":"","usage":{"inputTokens":0,"outputTokens":0,)"
      R"("cacheWriteTokens":0,"cacheReadTokens":0,"totalTokens":0},"cost":null,"summary":null,"source":null,)"
      R"("provider":null,"cwd":null,"sourcePath":null,"modifiedLines":-3})");
  // Once set, the two optional keys appear at fixed places. A file size of 0 is still written:
  // having a value decides, not the value itself.
  s.session_id_aliases = std::vector<std::string>{"r1"};
  s.file_size_bytes = 0;
  const std::string text = records::to_json_compact(s);
  EXPECT_NE(text.find(R"("sessionId":"a","sessionIdAliases":["r1"],"timestamp")"), std::string::npos);
  EXPECT_NE(text.find(R"("sourcePath":null,"fileSizeBytes":0,"modifiedLines")"), std::string::npos);
}

TEST(UsageStatistics, EngineLabelsByModelThenProviderThenArgument) {
  struct Case {
    const char* model;
    std::optional<std::string> provider;
    const char* argument;
    const char* engine;
  };
  // The model name decides first: "claude-x" stays Claude Code even with provider "openai". A
  // model that names no engine falls to the provider, and without one to the argument, so "o3" is
  // Other/Custom under "all" but Codex CLI under " Codex ". Case is ignored in all three, and the
  // argument's outer blanks are too.
  const std::vector<Case> cases = {
      {"claude-x", "openai", "all", "Claude Code"},
      {"Gemini-2", std::nullopt, "all", "Gemini CLI"},
      {"GPT-5", std::nullopt, "all", "Codex CLI"},
      {"my-codex", std::nullopt, "all", "Codex CLI"},
      {"unknown", "anthropic", "all", "Claude Code"},
      {"x", "Google", "all", "Gemini CLI"},
      {"x", "openai", "all", "Codex CLI"},
      {"o3", std::nullopt, "all", "Other/Custom"},
      {"o3", std::nullopt, " Codex ", "Codex CLI"},
      {"o3", std::nullopt, "gemini", "Gemini CLI"},
  };
  for (const auto& c : cases) {
    auto stats = aggregate_usage_statistics({session(0, c.model, 1, 0.0, c.provider)}, c.argument, 0);
    ASSERT_EQ(stats.engine_usage.size(), 1u);
    EXPECT_EQ(stats.engine_usage[0].engine, c.engine) << c.model << " / " << c.argument;
  }
}

TEST(UsageStatistics, DaysAreLocalCalendarDatesWithDaylightSaving) {
  // 2025-03-30 00:30 UTC is 01:30 in Berlin (winter time); 22:30 UTC is 00:30
  // of the next day (summer time, +2).
  const std::int64_t early = 1743294600000;
  const std::int64_t late = early + 22 * 3'600'000;
  struct Case {
    const char* zone;
    std::vector<std::string> days;
  };
  for (const Case& c : {Case{"UTC", {"2025-03-30"}}, Case{"Europe/Berlin", {"2025-03-30", "2025-03-31"}}}) {
    ScopedZone zone(c.zone);
    // The later session is passed first, yet the days must come out oldest first. "gpt-5" and
    // "GPT-5" stay two models, because model names are kept as written even though engine matching
    // ignores their case.
    auto stats = aggregate_usage_statistics({session(late, "gpt-5"), session(early, "GPT-5")}, "all", late);
    std::vector<std::string> days;
    for (const auto& d : stats.daily_usage) days.push_back(d.date);
    EXPECT_EQ(days, c.days) << c.zone;
    EXPECT_EQ(stats.by_model.size(), 2u);
  }
  // In Berlin, one hour ahead of UTC in winter, -1 ms is 00:59:59.999 on 1 January 1970, where UTC
  // would still say 1969. 1735686000000 is 23:00 UTC on 31 December, local midnight, so the
  // millisecond before it belongs to the old year.
  ScopedZone zone("Europe/Berlin");
  EXPECT_EQ(local_day_key(-1), "1970-01-01");
  EXPECT_EQ(local_day_key(1735685999999), "2024-12-31");
  EXPECT_EQ(local_day_key(1735686000000), "2025-01-01");
}

TEST(UsageStatistics, AggregatesPerDayModelWeekAndChangedLines) {
  ScopedZone zone("UTC");
  const std::int64_t now = 1740823200000;  // 2025-03-01 10:00 UTC
  // The current week starts at now - 7 days, that instant included, and has no upper end, so a
  // session a second ahead of the clock still counts. One millisecond before the bound is last
  // week; one millisecond past 14 days is in neither, though it still counts in the overall
  // totals.
  std::vector<LocalUsageSession> sessions = {
      session(now + 1000, "b", 10, 5.0),          // future: current week
      session(now - 7 * kDay, "a", 10, 1.0),      // exactly at the bound: current week
      session(now - 7 * kDay - 1, "a", 10, 1.0),  // last week
      session(now - 8 * kDay, "b", 10, 1.0),     session(now - 14 * kDay - 1, "c", 10, 0.5),  // neither week
  };
  // The negative count must not lower the sum: 4 + 2 gives the 6 expected below, where adding -3
  // would give 3.
  sessions[0].modified_lines = 4;
  sessions[1].modified_lines = -3;
  sessions[2].modified_lines = 2;
  auto stats = aggregate_usage_statistics(sessions, "all", now);
  EXPECT_EQ(stats.total_sessions, 5);
  EXPECT_EQ(stats.total_usage.input_tokens, 50);
  EXPECT_EQ(stats.total_usage.total_tokens, 80);
  // 5.0 + 1.0 + 1.0 + 1.0 + 0.5, over all five sessions whatever their week.
  EXPECT_DOUBLE_EQ(stats.estimated_cost, 8.5);
  EXPECT_EQ(stats.ai_code_modified_lines, 6);
  // Only days with added lines get an entry. 22 February has two sessions, but just the one with 2
  // lines puts it here.
  ASSERT_EQ(stats.daily_code_changes.size(), 2u);
  EXPECT_EQ(stats.daily_code_changes[0].date, "2025-02-22");
  EXPECT_EQ(stats.daily_code_changes[1].date, "2025-03-01");
  // Five sessions on four days: 15, 21 and 22 February and 1 March. The 22nd holds both sessions
  // around the seven-day bound, since a week bound at 10:00 does not split a calendar day.
  ASSERT_EQ(stats.daily_usage.size(), 4u);
  EXPECT_EQ(stats.daily_usage.front().date, "2025-02-15");
  EXPECT_EQ(stats.daily_usage.back().models_used, std::vector<std::string>{"b"});
  // b and a tie at two sessions and 32 tokens; b costs 6.0 against 2.0 and comes first, and c with
  // 0.5 comes last. b's cache figure is 2 + 2.
  ASSERT_EQ(stats.by_model.size(), 3u);
  EXPECT_EQ(stats.by_model[0].model, "b");
  EXPECT_EQ(stats.by_model[0].session_count, 2);
  EXPECT_EQ(stats.by_model[0].cache_creation_tokens, 4);
  EXPECT_EQ(stats.by_model[2].model, "c");
  // Trends are percentages of last week's figure: cost goes from 2.0 to 6.0, so (6 - 2) / 2 * 100
  // = 200, while two sessions in both weeks give 0.
  const auto& w = stats.weekly_comparison;
  EXPECT_EQ(w.current_week.sessions, 2);
  EXPECT_EQ(w.last_week.sessions, 2);
  EXPECT_EQ(w.current_week.tokens, 32);
  EXPECT_DOUBLE_EQ(w.trends.sessions, 0.0);
  EXPECT_DOUBLE_EQ(w.trends.cost, 200.0);

  // Both land just past the bound, so last week rises to four sessions against two now: (2 - 4) /
  // 4 * 100 = -50. Engines are ordered by count: the five sessions of a, b and c are Other/Custom,
  // ahead of two for Gemini.
  sessions.push_back(session(now - 7 * kDay - 2, "gemini", 1, 0.0));
  sessions.push_back(session(now - 7 * kDay - 3, "gemini", 1, 0.0));
  stats = aggregate_usage_statistics(sessions, "all", now);
  EXPECT_DOUBLE_EQ(stats.weekly_comparison.trends.sessions, -50.0);
  ASSERT_EQ(stats.engine_usage.size(), 2u);
  EXPECT_EQ(stats.engine_usage[0].engine, "Other/Custom");
  EXPECT_EQ(stats.engine_usage[1].count, 2);
  EXPECT_EQ(stats.total_engine_usage_count, 7);

  // Equal counts come in byte order of the label.
  stats = aggregate_usage_statistics({session(2, "gpt-5"), session(1, "claude-x")}, "all", now);
  ASSERT_EQ(stats.engine_usage.size(), 2u);
  EXPECT_EQ(stats.engine_usage[0].engine, "Claude Code");
  EXPECT_EQ(stats.engine_usage[1].engine, "Codex CLI");
}

TEST(UsageStatistics, ClaudeOnlyViewKeepsTheNewest200) {
  std::vector<LocalUsageSession> sessions;
  // Times run from 1000 down to 796. The limit of 200 belongs to the Claude view alone, which the
  // argument selects after trimming and ignoring case; "all" keeps all 205.
  for (int i = 0; i < 205; ++i) sessions.push_back(session(1000 - i, "claude-x"));
  EXPECT_EQ(aggregate_usage_statistics(sessions, " Claude ", 0).total_sessions, 200);
  EXPECT_EQ(aggregate_usage_statistics(sessions, "all", 0).total_sessions, 205);
}

class UsageCommand : public HistoryHome {};

TEST_F(UsageCommand, ArgumentsChooseScopeNameAndRange) {
  struct Case {
    std::optional<std::string> scope, path;
    const char *project_path, *project_name;
  };
  // "all" wins over a given path, and a blank path counts as none. Without a scope the path is
  // trimmed but keeps its final slash, while the name is its last component, "demo". "/" has no
  // such component, so the name falls back to the general one.
  const std::vector<Case> cases = {
      {"all", "/srv/app", "all", "全部项目"},
      {"current", "   ", "current", "当前项目"},
      {"Current", "/srv/app", "current", "当前项目"},
      {std::nullopt, " /srv/demo/ ", "/srv/demo/", "demo"},
      {"current", "/", "/", "当前项目"},
  };
  // No log exists yet in this loop, so it also shows that a home without sessions gives a good
  // answer and not an error.
  for (const auto& c : cases) {
    auto stats = local_usage_statistics(c.scope, std::nullopt, std::nullopt, c.path);
    ASSERT_TRUE(stats.ok());
    EXPECT_EQ(stats->project_path, c.project_path);
    EXPECT_EQ(stats->project_name, c.project_name);
  }
  // Logs without times carry the time of reading: every range keeps them; an
  // old one stays only in "all" and in ranges that are not exactly 7d or 30d.
  put(".codex/sessions/new.jsonl", lines({{{"type", "session_meta"}, {"payload", {{"id", "new"}}}}}));
  put(".codex/sessions/old.jsonl",
      lines(
          {{{"timestamp", "2020-01-01T00:00:00Z"}, {"type", "session_meta"}, {"payload", {{"id", "old"}}}}}));
  // Leaving the range out drops the 2020 session just as "30d" does, so the default is a limited
  // range and not "all". "30D" keeps it because ranges are matched by exact case, unlike the CLI
  // name, given here as "CODEX".
  for (const auto& [range, count] : std::vector<std::pair<std::optional<std::string>, std::int64_t>>{
           {std::nullopt, 1}, {"30d", 1}, {"30D", 2}, {"14d", 2}, {"all", 2}}) {
    auto stats = local_usage_statistics("all", "CODEX", range, std::nullopt);
    EXPECT_EQ(stats->total_sessions, count) << range.value_or("(none)");
  }
}

// Counts at the top of their range in every CLI's log, twice over and beside
// a negative one: each session, each model and the whole view hold the
// largest count, never a wrapped or negative one.
TEST_F(UsageCommand, CountsPastTheirRangeStayAtItsTop) {
  constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
  const json top = kTop;
  const json huge = 18446744073709551615ull;  // past the signed range
  // Builds one token_count event. Three of them make up the session, so the input adds the largest
  // value, one beyond the signed range and the largest again.
  auto codex_last = [&](json in, json out) {
    return json{{"type", "event_msg"},
                {"payload",
                 {{"type", "token_count"},
                  {"info", {{"last_token_usage", {{"input_tokens", in}, {"output_tokens", out}}}}}}}};
  };
  put(".codex/sessions/2025/01/01/rollout-1.jsonl",
      lines({{{"type", "session_meta"}, {"payload", {{"id", "c1"}}}},
             codex_last(top, top),
             codex_last(huge, -5),
             codex_last(top, 1)}));
  // The ids differ so that each line stands for a message of its own and none can pass for a
  // repeat of another.
  auto claude = [&](const std::string& id, json in, json out) {
    return json{
        {"type", "assistant"},
        {"message",
         {{"id", id}, {"model", "claude-x"}, {"usage", {{"input_tokens", in}, {"output_tokens", out}}}}}};
  };
  put(".claude/projects/-w/s.jsonl",
      lines({claude("m1", top, top), claude("m2", huge, -7), claude("m3", 1, 1)}));
  auto gemini = [&](const std::string& id, json in, json out) {
    return json{{"type", "gemini"}, {"id", id}, {"model", "g"}, {"tokens", {{"input", in}, {"output", out}}}};
  };
  put(".gemini/tmp/w/chats/session-1.jsonl",
      lines({{{"sessionId", "g1"}}, gemini("a", top, top), gemini("b", huge, -9), gemini("c", 1, 1)}));
  // One CLI at a time, so that each log gives exactly one session and one model, and the limit is
  // checked at the session, the model and the view. The output is held only to zero or more: a
  // count of -5, -7 or -9 must not pull it under.
  for (const char* cli : {"codex", "claude", "gemini"}) {
    SCOPED_TRACE(cli);
    auto stats = local_usage_statistics("all", std::string(cli), "all", std::nullopt);
    ASSERT_TRUE(stats.ok()) << stats.error();
    ASSERT_EQ(stats->sessions.size(), 1u);
    EXPECT_EQ(stats->sessions[0].usage.input_tokens, kTop);
    EXPECT_EQ(stats->sessions[0].usage.total_tokens, kTop);
    EXPECT_GE(stats->sessions[0].usage.output_tokens, 0);
    EXPECT_EQ(stats->total_usage.total_tokens, kTop);
    ASSERT_EQ(stats->by_model.size(), 1u);
    EXPECT_EQ(stats->by_model[0].total_tokens, kTop);
  }
  // Three sessions that already stand at the top are added here, so the sum across CLIs has to
  // stop there once more.
  auto all = local_usage_statistics("all", std::nullopt, "all", std::nullopt);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->total_usage.total_tokens, kTop);
  EXPECT_EQ(all->total_usage.input_tokens, kTop);
}

// Both homes hold a log, and only the one under CODEX_HOME may be found: the variable replaces the
// default place and does not add a second one. Its sessions folder lies directly below it, with no
// .codex between.
TEST_F(UsageCommand, CodexHomeMovesTheCodexLogs) {
  const std::string other = make("codex-home");
  quarrow_test::write_file(make("codex-home/sessions") + "/a.jsonl",
                           lines({{{"type", "session_meta"}, {"payload", {{"id", "elsewhere"}}}}}));
  put(".codex/sessions/b.jsonl", lines({{{"type", "session_meta"}, {"payload", {{"id", "home"}}}}}));
  quarrow_test::ScopedEnv codex_home{"CODEX_HOME", other};
  auto stats = local_usage_statistics("all", "codex", "all", std::nullopt);
  ASSERT_EQ(stats->sessions.size(), 1u);
  EXPECT_EQ(stats->sessions[0].session_id, "elsewhere");
}

// A Codex log its CLI appends to without pause: the statistics read it to the
// size it had when they opened it and answer, while the writer is far from
// its cap (a read that followed the growing end would end only at the cap).
TEST_F(UsageCommand, ALogThatKeepsGrowingIsReadToItsSizeAtTheOpen) {
  const std::string path = put(".codex/sessions/growing.jsonl",
                               lines({{{"type", "session_meta"}, {"payload", {{"id", "growing"}}}}}));
  // 512 MiB. Ends the writer, and with it the disk use, even if the read never answers.
  constexpr std::uint64_t kWriterCap = std::uint64_t{512} << 20;
  std::atomic<bool> answered{false};
  std::atomic<std::uint64_t> written{0};
  std::thread writer([&] {
    // Opened for appending, so the session_meta line stays at the head of the log and gives the
    // session its id.
    std::ofstream out(path, std::ios::app | std::ios::binary);
    const std::string line = R"({"type":"event_msg","payload":{"type":"agent_reasoning","text":")" +
                             std::string(400, 'x') + "\"}}\n";
    std::string chunk;
    // A line is 468 bytes, so a chunk is about 120 kB, and the writer needs some 4,480 chunks to
    // reach its cap.
    for (int i = 0; i < 256; ++i) chunk += line;
    while (!answered && written < kWriterCap) {
      out << chunk;
      // Flushed before written is raised, so once the test sees written above zero the log has
      // really grown.
      out.flush();
      written += chunk.size();
    }
  });
  ASSERT_TRUE(quarrow_test::wait_until([&] { return written > 0; }));
  auto stats = local_usage_statistics("all", "codex", "all", std::nullopt);
  // Taken as soon as the answer is there and before the writer is told to stop; it is this value
  // that shows whether the read ended ahead of the cap.
  const bool before_the_cap = written < kWriterCap;
  // Has to come before the join, which would otherwise wait until the writer reached its cap.
  answered = true;
  writer.join();
  ASSERT_TRUE(stats.ok()) << stats.error();
  EXPECT_EQ(stats->total_sessions, 1);
  EXPECT_TRUE(before_the_cap) << "the read followed the log until its writer stopped";
}

// A HOME with the logs the real CLIs wrote, an old whole-file Gemini session
// and the line log in two copies.
void write_cli_logs(quarrow_test::QuarrowInvoke& invoke) {
  // With no value for these two, the CLI homes are the ones under the test's HOME, where the logs
  // below are written.
  invoke.env()["CODEX_HOME"] = std::nullopt;
  invoke.env()["GEMINI_CLI_HOME"] = std::nullopt;
  const std::string home = invoke.root() + "/home";
  auto put = [&](const std::string& relative, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(home + "/" + relative).parent_path());
    quarrow_test::write_file(home + "/" + relative, text);
  };
  put(".codex/sessions/2026/12/16/rollout-2026-12-16T01-08-31-01a27c64.jsonl",
      peer_fixture("codex_one_shot_session.jsonl"));
  put(".claude/projects/-work/e677f2b0.jsonl", peer_fixture("claude_one_shot_session.jsonl"));
  // Two files with one session id: counting files would give five sessions in this home, where
  // four are expected.
  const std::string gemini = peer_fixture("gemini_one_shot_session.jsonl");
  put(".gemini/tmp/work/chats/session-2026-12-16T01-08-0c6ae751.jsonl", gemini);
  put(".gemini/tmp/work/chats/session-2026-12-16T01-10-0c6ae751.jsonl", gemini);
  put(".gemini/tmp/old/chats/session-2025-01-01T10-00-aaaa.json",
      json{
          {"sessionId", "old-json"},
          {"lastUpdated", "2025-01-01T10:00:00Z"},
          {"messages",
           {{{"type", "user"}, {"content", "an old question"}},
            {{"type", "gemini"}, {"model", "gemini-2.5-pro"}, {"tokens", {{"input", 100}, {"output", 10}}}}}}}
          .dump());
}

// The command through quarrow-invoke over those logs.
TEST(UsageInvoke, AnswersEveryCliSessionOnce) {
  quarrow_test::QuarrowInvoke invoke;
  write_cli_logs(invoke);
  auto run = invoke.call("local_usage_statistics", R"({"scope":"all","dateRange":"all"})");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json stats = json::parse(run.out);
  EXPECT_EQ(stats["projectPath"], "all");
  ASSERT_EQ(stats["totalSessions"], 4);
  std::map<std::string, json> by_id;
  // Keyed by id, so a session listed twice would leave fewer than four entries.
  for (const auto& s : stats["sessions"]) by_id[s["sessionId"]] = s;
  EXPECT_EQ(by_id.size(), 4u);
  EXPECT_EQ(by_id["01a27c64-cff0-7123-84c4-171e7ce2b6ce"]["summary"], "Say the scripted words");
  EXPECT_EQ(by_id["0c6ae751-03da-45da-8b61-000f0a5b0a21"]["summary"], "Say the scripted words");
  EXPECT_EQ(by_id["old-json"]["summary"], "an old question");
  // Input is 12 + 12 + 12 + 100 and output 7 + 7 + 7 + 10. The totals differ by CLI: Codex and
  // Gemini count their 5 cached tokens inside the 12, giving 12 + 7 = 19, while Claude counts them
  // beside it, giving 12 + 7 + 5 = 24.
  EXPECT_EQ(stats["totalUsage"], (json{{"inputTokens", 136},
                                       {"outputTokens", 31},
                                       {"cacheWriteTokens", 0},
                                       {"cacheReadTokens", 15},
                                       {"totalTokens", 19 + 24 + 19 + 110}}));
  // Rates are per million tokens: 3 for input, 15 for output, 0.3 for cache reads. Codex pays the
  // input rate only for 12 - 5 = 7 tokens, as its input includes the cached ones. The Gemini
  // sessions add no cost.
  const double codex_cost = (7 * 3.0 + 7 * 15.0 + 5 * 0.3) / 1e6;
  const double claude_cost = (12 * 3.0 + 7 * 15.0 + 5 * 0.3) / 1e6;
  EXPECT_DOUBLE_EQ(stats["estimatedCost"].get<double>(), codex_cost + claude_cost);
  std::map<std::string, int> engines;
  for (const auto& e : stats["engineUsage"]) engines[e["engine"]] = e["count"];
  // The fake model and provider name no CLI, so that Codex session counts as other.
  EXPECT_EQ(engines,
            (std::map<std::string, int>{{"Claude Code", 1}, {"Gemini CLI", 2}, {"Other/Custom", 1}}));
  EXPECT_EQ(stats["totalEngineUsageCount"], 4);
}

// The view's cut holds the same figures as the whole answer, each session and
// day with only the fields the view reads.
TEST(UsageInvoke, ViewFieldsCutTheListsToWhatTheViewReads) {
  quarrow_test::QuarrowInvoke invoke;
  write_cli_logs(invoke);
  auto whole_run = invoke.call("local_usage_statistics", R"({"scope":"all","dateRange":"all"})");
  auto cut_run =
      invoke.call("local_usage_statistics", R"({"scope":"all","dateRange":"all","viewFields":true})");
  auto same_run =
      invoke.call("local_usage_statistics", R"({"scope":"all","dateRange":"all","viewFields":false})");
  ASSERT_EQ(whole_run.exit_code, 0) << whole_run.err;
  ASSERT_EQ(cut_run.exit_code, 0) << cut_run.err;
  ASSERT_EQ(same_run.exit_code, 0) << same_run.err;
  json whole = json::parse(whole_run.out);
  json cut = json::parse(cut_run.out);
  json same = json::parse(same_run.out);
  // Goes first, as it depends on when each run took place and would make equal answers differ.
  for (json* answer : {&whole, &cut, &same}) answer->erase("lastUpdated");
  EXPECT_EQ(same, whole);

  ASSERT_EQ(cut["sessions"].size(), 4u);
  ASSERT_EQ(cut["sessions"].size(), whole["sessions"].size());
  std::size_t summaries = 0;
  for (std::size_t i = 0; i < whole["sessions"].size(); ++i) {
    const json& w = whole["sessions"][i];
    json want = {{"sessionId", w["sessionId"]},
                 {"timestamp", w["timestamp"]},
                 {"model", w["model"]},
                 {"usage", {{"totalTokens", w["usage"]["totalTokens"]}}},
                 {"cost", w["cost"]}};
    // A missing summary is left out of the cut instead of being sent as null; cost, by contrast,
    // is copied even when it is null.
    if (!w["summary"].is_null()) {
      want["summary"] = w["summary"];
      ++summaries;
    }
    EXPECT_EQ(cut["sessions"][i], want) << i;
  }
  // Makes sure the branch above was taken: the Codex session and both Gemini sessions have a
  // summary.
  EXPECT_GE(summaries, 3u);
  ASSERT_FALSE(whole["dailyUsage"].empty());
  ASSERT_EQ(cut["dailyUsage"].size(), whole["dailyUsage"].size());
  for (std::size_t i = 0; i < whole["dailyUsage"].size(); ++i) {
    const json& w = whole["dailyUsage"][i];
    EXPECT_EQ(cut["dailyUsage"][i],
              (json{{"date", w["date"]}, {"sessions", w["sessions"]}, {"cost", w["cost"]}}));
  }
  // With the two shortened lists gone, everything else, totals and weeks and models included, must
  // be equal.
  for (json* answer : {&whole, &cut})
    for (const char* list : {"sessions", "dailyUsage"}) answer->erase(list);
  EXPECT_EQ(cut, whole);
}

// A value of the wrong type must fail the call with an error that names the field, not be treated
// as if no path had been given.
TEST(UsageInvoke, RejectsAWorkspacePathThatIsNoText) {
  quarrow_test::QuarrowInvoke invoke;
  auto run = invoke.call("local_usage_statistics", R"({"workspacePath":7})");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("workspacePath"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace quarrow::history::test
