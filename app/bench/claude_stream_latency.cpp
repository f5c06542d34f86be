// How late a streamed Claude reply reaches the page: the fake model server
// sends 300 text deltas 5 ms apart, each stamped with its send time; for
// Quarrow the delay is (stream-chunk emitted - stamp) through the Claude turn
// driver, for the peer (line read - stamp) of a bare reader of the same CLI's
// standard output. The two runs alternate; the p99 of each and their ratio
// are printed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "peers/peer_support.hpp"
#include "process/jsonrpc.hpp"
#include "process/run_targets.hpp"
#include "runtimes/claude_turn.hpp"

using quarrow_test::peers::Cli;
using quarrow_test::peers::FakeModels;
using quarrow_test::peers::Json;
using quarrow_test::peers::OfflineHome;

namespace {

// Measures the delay between a stamp written into each streamed delta and the moment that delta
// comes out, by two routes: the Claude turn driver emitting to a DelaySink, and a bare loop
// reading the CLI's lines. Both routes pass their text to add_delays, which turns stamps into
// milliseconds. main starts the fake server, copies the offline home's environment into this
// process, and only then alternates the rounds, pooling the delays of all rounds in one list per
// route for the p99.
constexpr int kDeltas = 300;
constexpr int kIntervalMs = 5;
constexpr int kRounds = 6;

// Stamps are compared with this value across processes, so it is wall-clock time since the epoch;
// a steady clock has no such shared meaning.
std::int64_t now_micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Every "<stamp>" in the text, as a delay until `now`.
void add_delays(std::string_view text, std::int64_t now, std::vector<double>& delays) {
  // With now at 1002500, the text "<1000000> " adds 2.5 ms. One piece of text may hold several
  // stamps, and each adds its own delay.
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const std::size_t end = text.find('>', at);
    // A stamp cut off at the end of the text is dropped, not joined with the next piece.
    if (end == std::string_view::npos) break;
    const std::string digits(text.substr(at + 1, end - at - 1));
    // Other text in angle brackets is passed over, and stoll never sees an empty or non-numeric
    // string, on which it would throw.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    delays.push_back(static_cast<double>(now - std::stoll(digits)) / 1000.0);
  }
}

// Stands in for the page: it takes the driver's events and records delays from stream-chunk
// payloads that are not marked done. It keeps only a reference, so the list must outlive the sink.
class DelaySink final : public quarrow::EventSink {
 public:
  explicit DelaySink(std::vector<double>& delays) : delays_(delays) {}
  void emit(std::string_view event, std::string payload_json) override {
    const std::int64_t now = now_micros();  // before this sink's own parsing
    if (event != "stream-chunk") return;
    const Json payload = Json::parse(payload_json);
    if (payload.value("done", false)) return;
    add_delays(payload.value("chunk", ""), now, delays_);
  }

 private:
  std::vector<double>& delays_;
};

bool quarrow_round(const OfflineHome& home, std::vector<double>& delays) {
  DelaySink sink(delays);
  quarrow::runtimes::ClaudeTurnRequest request{{.target = quarrow_test::run_target(home.workspace())}};
  // The request holds a bare pointer to the sink, which is declared first and so lives until after
  // the run.
  request.app = &sink;
  request.program = *quarrow_test::peers::cli_program(Cli::claude);
  request.prompt = "Stream";
  request.write_mode = true;
  request.terminal_tab_id = "bench";
  request.message_id = "bench";
  request.idle_limit_ms = 60000;
  request.approval_rules = quarrow::make_part<quarrow::core::ClaudeApprovalRules>();
  request.pending_approvals = quarrow::make_part<quarrow::runtimes::PendingApprovals>();
  auto outcome = quarrow::runtimes::run_claude_turn_with_fallback(request);
  if (!outcome) std::fprintf(stderr, "quarrow round failed: %s\n", outcome.error().c_str());
  return outcome.ok();
}

// Starts the same CLI with piped streams, sends one user message and reads lines until the result,
// with no driver in between. Returns true only when the result line was seen.
bool bare_round(const OfflineHome& home, std::vector<double>& delays) {
  auto spec = home.command(Cli::claude, OfflineHome::protocol_args(Cli::claude, "acceptEdits"),
                           quarrow::process::Stdio::Pipe);
  auto child = quarrow::process::spawn_child(spec);
  if (!child.ok()) return false;
  auto writer = quarrow::process::make_stdin_writer(
      std::make_unique<quarrow::process::FdSink>(std::move(child->stdin_fd)));
  auto message = quarrow::runtimes::claude_user_message("Stream", {});
  (void)quarrow::process::send_jsonrpc_request(writer, *message);
  quarrow::process::MessageReader reader(
      std::make_unique<quarrow::process::FdSource>(std::move(child->stdout_fd)));
  bool done = false;
  while (!done) {
    auto line = reader.read_line();
    const std::int64_t now = now_micros();
    // A read error or an empty line ends the loop with done still false, so the round counts as
    // failed.
    if (!line.ok() || line->empty()) break;
    // Only the streamed deltas: the whole message and the result repeat them later.
    if (line->find("\"text_delta\"") != std::string::npos) add_delays(*line, now, delays);
    // This is a plain text match, so it depends on the CLI writing its JSON without a space after
    // the colon.
    done = line->find("\"type\":\"result\"") != std::string::npos;
  }
  // The round ends at the result line, not at the CLI's exit, so the input is let go, the process
  // tree is killed and the child is waited for before the next round.
  writer.reset();
  child->process->kill_tree();
  (void)child->process->wait();
  return done;
}

// Takes a copy, so sorting leaves the caller's list in arrival order. With all 1,800 delays
// present (6 rounds of 300) the index is 1782, the 1,783rd smallest; a single value gives index 0.
double p99(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * 99 / 100)];
}

}  // namespace

int main() {
  if (!quarrow_test::peers::cli_program(Cli::claude)) {
    std::fprintf(stderr, "claude is not installed (scripts/setup)\n");
    return 1;
  }
  std::vector<std::string> pieces;
  for (int i = 0; i < kDeltas; ++i) pieces.push_back("<{stamp}> ");
  auto started = FakeModels::start(
      Json{{"anthropic_default", {{"deltas", pieces}, {"delta_interval_ms", kIntervalMs}}}});
  if (!started.ok()) {
    std::fprintf(stderr, "fake server: %s\n", started.error().c_str());
    return 1;
  }
  OfflineHome home(**started);
  // The driver starts claude with this program's environment.
  for (const auto& [name, value] : home.env()) {
    // An entry without a value means the variable must be absent, so a setting inherited from the
    // caller's shell is removed.
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }

  std::vector<double> ours, bare;
  for (int round = 0; round < kRounds; ++round) {
    if (!quarrow_round(home, ours) || !bare_round(home, bare)) return 1;
  }
  const double ours_p99 = p99(ours), bare_p99 = p99(bare);
  std::printf("deltas: quarrow %zu, bare reader %zu (%d rounds of %d, %d ms apart)\n", ours.size(),
              bare.size(), kRounds, kDeltas, kIntervalMs);
  std::printf("p99 stream-chunk emitted - stamp (quarrow): %.3f ms\n", ours_p99);
  std::printf("p99 line read - stamp (bare reader):        %.3f ms\n", bare_p99);
  std::printf("ratio quarrow / bare reader: %.3f (goal <= 1.2)\n", bare_p99 > 0 ? ours_p99 / bare_p99 : 0.0);
  return 0;
}
