// A Codex turn's stream through the notification handler: a generated
// app-server transcript of 5,000 reply deltas and 300 completed commands,
// each line parsed and handled into a counting event sink (every completed
// item sends the whole block list again). The peer does the same work with
// nlohmann::json alone: parse every line, dump one chunk per delta and the
// whole block list per item.

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_ratio.hpp"
#include "process/jsonrpc.hpp"
#include "runtimes/internal/codex_dispatch.hpp"

namespace rt = quarrow::runtimes;
using Json = nlohmann::json;

namespace {

constexpr int kDeltas = 5000;
constexpr int kCommands = 300;

std::vector<std::string> g_lines;

// Yields 5,300 lines in arrival order, each a run of deltas closed by its command. They are kept
// as dumped text so that both benchmarks pay for parsing.
std::vector<std::string> generate() {
  const std::string thread = "01a27c64-cfb1-72c3-be26-71789df67c5e";
  const std::string turn = "01a27c64-cfdf-7042-9aaf-8be304613693";
  std::vector<std::string> lines;
  // Rounded up so the deltas don't run out of commands: 5000 / 300 is 16, plus 1 makes 17. Since
  // 17 * 300 is more than 5,000, the second loop condition cuts the total off: commands 0 to 293
  // get 17 deltas each, command 294 gets the last 2, and 295 to 299 get none.
  const int deltas_per_command = kDeltas / kCommands + 1;
  int deltas = 0;
  for (int c = 0; c < kCommands; ++c) {
    for (int d = 0; d < deltas_per_command && deltas < kDeltas; ++d, ++deltas) {
      lines.push_back(Json{{"method", "item/agentMessage/delta"},
                           {"params",
                            {{"threadId", thread},
                             {"turnId", turn},
                             {"itemId", "msg_fake_" + std::to_string(c)},
                             {"delta", "word" + std::to_string(deltas) + " "}}},
                           {"emittedAtMs", 1797382528827 + deltas}}
                          .dump());
    }
    // Used twice below: wrapped in a shell call as the item's command, and bare inside its action.
    // The number makes each command text different.
    const std::string cmd = "rg -n \"needle_" + std::to_string(c) + "\" src";
    lines.push_back(
        Json{{"method", "item/completed"},
             {"params",
              {{"threadId", thread},
               {"turnId", turn},
               {"item",
                {{"type", "commandExecution"},
                 {"id", "call_fake_" + std::to_string(c)},
                 {"command", "/bin/bash -lc '" + cmd + "'"},
                 {"cwd", "/home/user/projects/service"},
                 {"status", "completed"},
                 {"exitCode", 0},
                 {"aggregatedOutput", "src/main.rs:12:    let needle = 1;\nsrc/lib.rs:40: needle\n"},
                 {"commandActions", {{{"type", "search"}, {"command", cmd}, {"query", "needle"}}}}}}}},
             {"emittedAtMs", 1797382529000 + c}}
            .dump());
  }
  return lines;
}

class CountingSink final : public quarrow::EventSink {
 public:
  void emit(std::string_view, std::string payload_json) override {
    ++events;
    bytes += payload_json.size();
  }
  std::size_t events = 0;
  std::size_t bytes = 0;
};

// The handler needs a writer for anything it sends back; this one drops the bytes and returns a
// default Status, so no pipe or child process takes part in the measurement.
class NullSink final : public quarrow::process::ByteSink {
 public:
  quarrow::Status write_all(std::string_view) override { return {}; }
};

void BM_CodexNotificationHandler(benchmark::State& state) {
  auto writer = quarrow::process::make_stdin_writer(std::make_unique<NullSink>());
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The sink, context and turn state are made anew for each replay, so blocks and text gathered
    // in one iteration don't make the next one larger. The context keeps a plain pointer to the
    // sink, which is why the sink is declared first and so destroyed last.
    CountingSink sink;
    rt::CodexExchangeContext context;
    context.app = &sink;
    context.terminal_tab_id = "tab-1";
    context.message_id = "msg-1";
    rt::CodexTurnState turn_state;
    for (const auto& line : g_lines) {
      // Parsing stays inside the timed call because the peer parses each line as well.
      auto handled = rt::handle_codex_message(writer, context, Json::parse(line), turn_state);
      if (!handled) state.SkipWithError(handled.error().c_str());
    }
    // Overwritten rather than summed, so the counter gives the event bytes of one replay however
    // many iterations run. The peer's counter works the same way, which lets the two outputs be
    // compared in size.
    bytes = sink.bytes;
    benchmark::DoNotOptimize(sink.events);
  }
  state.counters["event_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CodexNotificationHandler)->Unit(benchmark::kMillisecond);

void BM_NlohmannOnly(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::size_t total = 0;
    std::string text;
    Json blocks = Json::array();
    for (const auto& line : g_lines) {
      // The message is const, and operator[] on a const value requires the key to exist. That
      // holds because generate() writes each key read below; a key dropped there must be dropped
      // here too.
      const Json message = Json::parse(line);
      const Json& params = message["params"];
      Json event = {{"terminalTabId", "tab-1"},
                    {"messageId", "msg-1"},
                    {"done", false},
                    {"exitCode", nullptr},
                    {"durationMs", nullptr}};
      // generate() emits only two methods, so the else branch takes any other line as a completed
      // item without checking. A third kind of line would need its own branch.
      if (message["method"] == "item/agentMessage/delta") {
        const std::string& delta = params["delta"].get_ref<const std::string&>();
        text += delta;
        event["chunk"] = delta;
      } else {
        const Json& item = params["item"];
        // The list grows by one per completed command and is never cleared within a replay.
        blocks.push_back({{"kind", "command"},
                          {"label", "search"},
                          {"command", item["command"]},
                          {"status", item["status"]},
                          {"cwd", item["cwd"]},
                          {"exitCode", item["exitCode"]},
                          {"output", item["aggregatedOutput"]}});
        event["chunk"] = "";
        // A full copy, since the list is still needed for later items. The first command sends 1
        // block and the last sends 300, so one replay copies and dumps 300 * 301 / 2 = 45,150
        // blocks; the cost grows with the square of kCommands.
        event["blocks"] = blocks;
      }
      total += event.dump().size();
    }
    bytes = total;
    benchmark::DoNotOptimize(text);
  }
  state.counters["event_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_NlohmannOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the run: both benchmarks loop over g_lines and would measure nothing if it
  // were empty.
  g_lines = generate();
  std::size_t size = 0;
  // The extra 1 counts a line break per message, which the stored lines don't contain.
  for (const auto& line : g_lines) size += line.size() + 1;
  std::printf("transcript: %zu lines, %zu bytes\n", g_lines.size(), size);
  return quarrow::bench::run_with_ratio(argc, argv, "BM_CodexNotificationHandler", "BM_NlohmannOnly");
}
