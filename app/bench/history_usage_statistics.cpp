// local_usage_statistics (scope and range "all") over about 2 GB of CLI logs
// in 20,000 files of the three formats under one temporary HOME, next to
// ccusage's Claude and Codex daily reports (--offline --json) over the same
// files. Before timing, both tools' per-model token sums are printed and
// compared; the program exits non-zero when they differ. ccusage counts a
// Codex input without its cached part, so ours is shown that way too.
//
// ccusage comes from the npm registry into build/bench-tools
// (scripts/bench-tools installs it; scripts/bench runs that first).

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_ratio.hpp"
#include "history/usage_statistics.hpp"
#include "process/child_process.hpp"

namespace fs = std::filesystem;
namespace qh = quarrow::history;
namespace qp = quarrow::process;
using nlohmann::json;
// Keys in the order the CLIs write them.
using ordered = nlohmann::ordered_json;

namespace {

constexpr int kFiles = 20000;
constexpr std::size_t kFileBytes = 100 * 1024;  // 20,000 x 100 KiB is about 2 GB
constexpr std::int64_t kStart = 1795000000000;  // 2026-11-17

const std::string kCcusage = std::string(QUARROW_SOURCE_DIR) + "/build/bench-tools/node_modules/.bin/ccusage";

std::string g_home;

const char* kClaudeModels[] = {"claude-sonnet-4-5", "claude-opus-4-1", "claude-haiku-4-5"};
const char* kCodexModels[] = {"gpt-5", "gpt-5-codex"};

// Turns milliseconds since the epoch into UTC text. Whole seconds go through strftime, which knows
// no fractions, and the remainder is appended: 1500 becomes 1970-01-01T00:00:01.500Z.
std::string iso(std::int64_t ms) {
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  char full[48];
  std::snprintf(full, sizeof full, "%s.%03dZ", text, static_cast<int>(ms % 1000));
  return full;
}

// Filler text that looks like a model's reply.
std::string prose(int seed, std::size_t bytes) {
  static const char* words[] = {"the",    "function", "returns", "a",     "value",   "when",
                                "called", "with",     "input",   "file",  "changed", "test",
                                "passes", "build",    "error",   "fixed", "module"};
  std::string out;
  // Whole words are added until the size is reached, so the text can run over by part of a word
  // and its space.
  while (out.size() < bytes) {
    out += words[(seed = seed * 1103515245 + 12345) >> 16 & 15];
    out += ' ';
  }
  return out;
}

void write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Writes one Claude session: pairs of a user line and a reply with its token usage, one JSON
// object per line. The session's name is used for the file, the sessionId and the message ids
// alike.
void claude_file(int n) {
  const std::string session = "c" + std::to_string(n);
  const std::string model = kClaudeModels[n % 3];
  // Each file starts 200 seconds after the one before, so 20,000 files spread over about 46 days
  // and the daily reports have many days to add up.
  std::int64_t t = kStart + static_cast<std::int64_t>(n) * 200000;
  std::string text;
  // The size is checked between pairs, so a file ends with a complete reply and is slightly larger
  // than kFileBytes.
  for (int i = 0; text.size() < kFileBytes; ++i) {
    t += 1000;
    ordered user = {{"type", "user"},
                    {"message", {{"role", "user"}, {"content", prose(n * 7 + i, 300)}}},
                    {"timestamp", iso(t)},
                    {"sessionId", session}};
    // The ids join session and i, so no two replies share one, even across files. The four token
    // counts stand apart here: for i = 7 they are input 107, cache write 22, cache read 307 and
    // output 57. Input leaves the cached part out, which is why our_sums subtracts nothing for
    // these models.
    ordered reply = {{"message",
                      {{"id", "msg_" + session + "_" + std::to_string(i)},
                       {"type", "message"},
                       {"role", "assistant"},
                       {"model", model},
                       {"content", {{{"type", "text"}, {"text", prose(n * 13 + i, 900)}}}},
                       {"usage",
                        {{"input_tokens", 100 + i},
                         {"cache_creation_input_tokens", 20 + i % 5},
                         {"cache_read_input_tokens", 300 + i},
                         {"output_tokens", 50 + i % 17}}}}},
                     {"requestId", "req_" + session + "_" + std::to_string(i)},
                     {"type", "assistant"},
                     {"timestamp", iso(t + 500)},
                     {"sessionId", session}};
    text += user.dump() + "\n" + reply.dump() + "\n";
  }
  write(g_home + "/.claude/projects/-work-p" + std::to_string(n % 50) + "/" + session + ".jsonl", text);
}

// Writes one Codex session: a session_meta line, a turn_context line, then pairs of a message and
// a token_count event. The token_count lines name no model, so a reader has to carry it over from
// turn_context.
void codex_file(int n) {
  // Adding 100000 keeps the number at six digits for every n below kFiles, so all ids have the
  // same length.
  const std::string id = "0199" + std::to_string(100000 + n);
  const std::int64_t t0 = kStart + static_cast<std::int64_t>(n) * 200000;
  std::int64_t t = t0;
  std::string text = ordered{{"timestamp", iso(t)},
                             {"type", "session_meta"},
                             {"payload",
                              {{"id", id},
                               {"cwd", "/work/p" + std::to_string(n % 50)},
                               {"originator", "codex_cli_rs"},
                               {"source", "cli"},
                               {"model_provider", "openai"}}}}
                         .dump() +
                     "\n";
  text += ordered{{"timestamp", iso(t)},
                  {"type", "turn_context"},
                  {"payload", {{"cwd", "/work/p" + std::to_string(n % 50)}, {"model", kCodexModels[n % 2]}}}}
              .dump() +
          "\n";
  // Running totals of the session, since each token_count line reports the sum so far beside the
  // last step's own use.
  std::int64_t in = 0, cached = 0, out = 0;
  for (int i = 0; text.size() < kFileBytes; ++i) {
    t += 1000;
    text += ordered{{"timestamp", iso(t)},
                    {"type", "response_item"},
                    {"payload",
                     {{"type", "message"},
                      {"role", "assistant"},
                      {"content", {{{"type", "output_text"}, {"text", prose(n * 5 + i, 1000)}}}}}}}
                .dump() +
            "\n";
    // The cached part is always smaller than the input that contains it, so taking it off later
    // never gives a negative number. For i = 3 the step is 403 input, 201 of it cached, and 63
    // output.
    const std::int64_t d_in = 400 + i, d_cached = 200 + i / 2, d_out = 60 + i % 11;
    in += d_in;
    cached += d_cached;
    out += d_out;
    // The total is input plus output only. The cached tokens are already within the input, and
    // adding them would count them twice: 400 input with 200 cached and 60 output total 460.
    auto usage = [](std::int64_t a, std::int64_t c, std::int64_t o) {
      return ordered{{"input_tokens", a},
                     {"cached_input_tokens", c},
                     {"output_tokens", o},
                     {"reasoning_output_tokens", 0},
                     {"total_tokens", a + o}};
    };
    // After the second step the total input is 400 + 401 = 801 while the last one is 401. A reader
    // must use one of the two: adding up the running totals would count early steps again and
    // again.
    text += ordered{{"timestamp", iso(t + 10)},
                    {"type", "event_msg"},
                    {"payload",
                     {{"type", "token_count"},
                      {"info",
                       {{"total_token_usage", usage(in, cached, out)},
                        {"last_token_usage", usage(d_in, d_cached, d_out)}}}}}}
                .dump() +
            "\n";
  }
  // The year, month and day folders come from t0, the session's start, because t has moved on with
  // every step by now.
  const std::string day = iso(t0).substr(0, 10);
  write(g_home + "/.codex/sessions/" + day.substr(0, 4) + "/" + day.substr(5, 2) + "/" + day.substr(8, 2) +
            "/rollout-" + std::to_string(n) + "-" + id + ".jsonl",
        text);
}

// Writes one Gemini session: a header line, then a user line, a reply and a $set line in turn.
// These files add to the work of local_usage_statistics, but our_sums leaves their model out of
// the comparison.
void gemini_file(int n) {
  const std::string id = "g" + std::to_string(n);
  std::int64_t t = kStart + static_cast<std::int64_t>(n) * 200000;
  std::string text = ordered{{"sessionId", id},
                             {"projectHash", "h"},
                             {"startTime", iso(t)},
                             {"lastUpdated", iso(t)},
                             {"kind", "main"}}
                         .dump() +
                     "\n";
  for (int i = 0; text.size() < kFileBytes; ++i) {
    t += 1000;
    text += ordered{{"id", id + "u" + std::to_string(i)},
                    {"timestamp", iso(t)},
                    {"type", "user"},
                    {"content", {{{"text", prose(n + i, 300)}}}}}
                .dump() +
            "\n";
    // As with Codex, the cached tokens lie within the input: for i = 10 the total is 510 + 70 =
    // 580, with the 100 cached ones not added.
    text += ordered{{"id", id + "m" + std::to_string(i)},
                    {"timestamp", iso(t + 400)},
                    {"type", "gemini"},
                    {"content", prose(n * 3 + i, 900)},
                    {"tokens", {{"input", 500 + i}, {"output", 70}, {"cached", 100}, {"total", 570 + i}}},
                    {"model", "gemini-2.5-pro"}}
                .dump() +
            "\n";
    // An update of the session's header rather than a message. It has no id and no tokens, so a
    // reader has to tell it from the lines around it.
    text += ordered{{"$set", {{"lastUpdated", iso(t + 400)}}}}.dump() + "\n";
  }
  write(g_home + "/.gemini/tmp/p" + std::to_string(n % 50) + "/chats/session-" + std::to_string(n) + ".jsonl",
        text);
}

// Model -> {input, output, cache write, cache read}, in ccusage's terms.
using ModelSums = std::map<std::string, std::array<std::int64_t, 4>>;

ModelSums our_sums() {
  auto stats = qh::local_usage_statistics("all", "all", "all", std::nullopt);
  ModelSums sums;
  for (const auto& m : stats->by_model) {
    // ccusage_sums asks for the Claude and Codex reports only, so a Gemini row here would make the
    // two maps differ.
    if (m.model.rfind("gemini", 0) == 0) continue;
    // Codex inputs hold their cached part; ccusage shows the rest.
    const bool codex = m.model.rfind("gpt", 0) == 0;
    // An input of 400 with 200 cached becomes 200 input and 200 cache read. The row is assigned,
    // not added, which counts on by_model having one row per model.
    sums[m.model] = {m.input_tokens - (codex ? m.cache_read_tokens : 0), m.output_tokens,
                     m.cache_creation_tokens, m.cache_read_tokens};
  }
  return sums;
}

// Runs one of ccusage's daily reports and returns its JSON. A failure ends the whole program with
// status 2, so callers never get a partial report to parse.
std::string run_ccusage(const std::string& cli) {
  qp::LaunchSpec spec;
  spec.program = kCcusage;
  spec.args = {cli, "daily", "--offline", "--json"};
  auto run = qp::run_to_completion(spec, {quarrow::process::Deadline{std::chrono::minutes(10)},
                                          quarrow::process::OutputCap{std::size_t{256} << 20}});
  if (!run.ok() || run->exit_code != 0) {
    std::fprintf(stderr, "ccusage %s failed: %s\n", cli.c_str(),
                 run.ok() ? run->stderr_bytes.c_str() : run.error().c_str());
    std::exit(2);
  }
  return run->stdout_bytes;
}

// Adds the daily figures up to one row per model, the form our_sums gives. A model's first mention
// creates its row with four zeros, so the additions need no setup.
ModelSums ccusage_sums() {
  ModelSums sums;
  const json claude = json::parse(run_ccusage("claude"));
  const json codex = json::parse(run_ccusage("codex"));
  for (const auto& day : claude["daily"])
    for (const auto& m : day["modelBreakdowns"]) {
      auto& s = sums[m["modelName"].get<std::string>()];
      s[0] += m["inputTokens"].get<std::int64_t>();
      s[1] += m["outputTokens"].get<std::int64_t>();
      s[2] += m["cacheCreationTokens"].get<std::int64_t>();
      s[3] += m["cacheReadTokens"].get<std::int64_t>();
    }
  // The two reports differ in shape: here the models of a day are an object keyed by name, while
  // Claude's are an array whose entries carry modelName.
  for (const auto& day : codex["daily"])
    for (const auto& [name, m] : day["models"].items()) {
      auto& s = sums[name];
      s[0] += m["inputTokens"].get<std::int64_t>();
      s[1] += m["outputTokens"].get<std::int64_t>();
      s[2] += m["cacheCreationTokens"].get<std::int64_t>();
      s[3] += m["cacheReadTokens"].get<std::int64_t>();
    }
  return sums;
}

void print_sums(const char* who, const ModelSums& sums) {
  for (const auto& [model, s] : sums)
    std::printf("%-8s %-20s input %12lld output %12lld cache-write %12lld cache-read %12lld\n", who,
                model.c_str(), static_cast<long long>(s[0]), static_cast<long long>(s[1]),
                static_cast<long long>(s[2]), static_cast<long long>(s[3]));
}

void LocalUsageStatistics(benchmark::State& state) {
  for (auto _ : state) {
    auto stats = qh::local_usage_statistics("all", "all", "all", std::nullopt);
    benchmark::DoNotOptimize(stats);
  }
}

// One iteration is both reports, one process after the other, since a single call of
// local_usage_statistics covers both kinds of log.
void CcusageClaudeAndCodex(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(run_ccusage("claude"));
    benchmark::DoNotOptimize(run_ccusage("codex"));
  }
}

}  // namespace

// The count is fixed at three, because a pass over 2 GB is too long to let the library choose it.
// The names registered here are the ones main hands to run_with_ratio, so a rename must change
// both.
BENCHMARK(LocalUsageStatistics)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CcusageClaudeAndCodex)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  // Checked first, so that a missing tool is reported before 2 GB of logs are written.
  if (!fs::exists(kCcusage)) {
    std::fprintf(stderr, "%s is missing: run scripts/bench-tools\n", kCcusage.c_str());
    return 2;
  }
  std::string pattern = (fs::temp_directory_path() / "quarrow-bench-usage-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern holds the real folder's path only after this
  // call, and root is copied from it then.
  if (!::mkdtemp(pattern.data())) return 2;
  const std::string root = pattern;
  g_home = root + "/home";
  ::setenv("HOME", g_home.c_str(), 1);
  // Each of these can point a tool to a folder other than the one under HOME. They are cleared
  // before either tool runs, so that both read the generated logs.
  for (const char* name : {"CODEX_HOME", "CLAUDE_CONFIG_DIR", "GEMINI_CLI_HOME"}) ::unsetenv(name);
  ::setenv("TZ", "UTC", 1);
  std::printf("writing %d log files of %zu KiB under %s\n", kFiles, kFileBytes / 1024, g_home.c_str());
  for (int n = 0; n < kFiles; ++n) {
    // Of every five files two are Claude's, two Codex's and one Gemini's, which makes 8,000, 8,000
    // and 4,000. For example, n = 7 leaves 2 and becomes a Codex file.
    if (n % 5 < 2) {
      claude_file(n);
    } else if (n % 5 < 4) {
      codex_file(n);
    } else {
      gemini_file(n);
    }
  }
  // The files go to disk before anything is timed, so neither tool shares
  // the machine with their write-back.
  ::sync();
  const ModelSums ours = our_sums();
  const ModelSums theirs = ccusage_sums();
  print_sums("quarrow", ours);
  print_sums("ccusage", theirs);
  // The maps must match exactly: a model that only one side lists counts as a difference, just as
  // a sum off by one token does.
  const bool same = ours == theirs;
  std::printf("per-model sums %s\n", same ? "agree" : "DIFFER");
  // The result is kept instead of returned at once, so that the generated logs are removed below
  // whether the sums agree or not.
  int status = 0;
  if (same) {
    status = quarrow::bench::run_with_ratio(argc, argv, "LocalUsageStatistics", "CcusageClaudeAndCodex");
  } else {
    status = 1;
  }
  fs::remove_all(root);
  return status;
}
