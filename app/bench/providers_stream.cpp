// A provider's streamed reply read by send_api_chat_message, next to a bare
// libcurl read of the same loopback stream into memory:
// - the whole reply, 200 KB in 5,000 events, each event written on its own;
// - the same reply written in one piece, which shows the command's own work
//   (one api-chat-stream event per provider event, each with its own text),
//   for information;
// - a paced stream, the p99 of (event handed on - chunk sent) for each, the
//   two readers at once, each on its own server process.

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_ratio.hpp"
#include "core/state_files.hpp"
#include "platform/event_sink.hpp"
#include "providers/api_chat_command.hpp"
#include "providers/fake_provider_server.hpp"
#include "providers/provider_chat.hpp"
#include "records/record_kit.hpp"

namespace qp = quarrow::providers;
using quarrow_test::Json;

namespace {

constexpr int kEvents = 5000;
constexpr std::size_t kReplyBytes = 200'000;
constexpr int kPacedEvents = 500;
constexpr int kPaceMs = 2;
constexpr int kPacedRounds = 5;

std::int64_t now_micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A reply of prose lines with a heading and a list now and then.
std::string reply_text() {
  std::string text;
  for (int line = 0; text.size() < kReplyBytes; ++line) {
    if (line % 40 == 0) text += "## Part " + std::to_string(line / 40) + "\n\n";
    if (line % 7 == 3) text += "- ";
    text += "Line " + std::to_string(line) + " of the answer goes on with a few more words in it.\n";
  }
  text.resize(kReplyBytes);
  return text;
}

// Answers the page would receive; only counted.
class CountingSink final : public quarrow::EventSink {
 public:
  void emit(std::string_view, std::string payload_json) override {
    ++events;
    bytes += payload_json.size();
  }
  std::size_t events = 0;
  std::size_t bytes = 0;
};

// Work run where it is called: the command already runs on the blocking pool.
class InlinePool final : public quarrow::BlockingPool {
 public:
  quarrow::Status run_erased(std::function<void()> work) override {
    work();
    return {};
  }
};

struct Peer {
  quarrow_test::FakeProviderServer server;  // what the command reads
  // The same replies for the libcurl reader, from an interpreter of their own,
  // so that two paced streams at once do not wait on each other.
  quarrow_test::FakeProviderServer twin;
  quarrow::core::AppStore store;
  InlinePool pool;

  Peer() {
    for (const auto* s : {&server, &twin}) {
      if (s->error().empty()) continue;
      std::fprintf(stderr, "%s\n", s->error().c_str());
      std::abort();
    }
    store.settings =
        quarrow::make_part<quarrow::records::AppSettings>(quarrow::core::default_app_settings("/w"));
    auto guard = store.settings->lock();
    for (const char* id : {"events", "whole", "paced"}) {
      quarrow::records::ModelProviderConfig p;
      p.id = id;
      p.service_type = "openaiCompatible";
      p.base_url = server.origin() + "/" + id;
      p.api_key = "sk-bench";
      (**guard).openai_compatible_providers.push_back(p);
    }

    const std::string text = reply_text();
    const std::size_t piece = kReplyBytes / kEvents;
    Json events = Json::array();
    std::string whole;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      const std::string part = text.substr(at, piece);
      events.push_back({{"text", part}});
      whole += "data: " + Json{{"choices", {{{"delta", {{"content", part}}}}}}}.dump() + "\n\n";
    }
    Json paced = Json::array();
    for (int i = 0; i < kPacedEvents; ++i) paced.push_back({{"text", "word @{stamp}@ and more words "}});
    for (auto* s : {&server, &twin}) {
      s->route("POST /events/v1/chat/completions",
               Json{{"sse", {{"dialect", "openai"}, {"events", events}}}});
      s->route("POST /whole/v1/chat/completions",
               Json{{"sse", {{"dialect", "openai"}, {"events", Json::array({{{"raw", whole}}})}}}});
      s->route("POST /paced/v1/chat/completions",
               Json{{"sse", {{"dialect", "openai"}, {"events", paced}, {"interval_ms", kPaceMs}}}});
    }
  }
};

Peer& peer() {
  static Peer p;
  return p;
}

qp::ApiChatRequest request(const std::string& provider) {
  qp::ApiChatMessage m{"u1",         "user",      "Write a long answer.", "2026-01-01T00:00:00Z",
                       std::nullopt, std::nullopt};
  return qp::ApiChatRequest{{"openaiCompatible", provider, "bench-model"}, {m}, "api-stream-bench"};
}

// A plain libcurl POST of the same request, its body read into memory.
// `on_data` sees each piece as it arrives.
template <class OnData>
bool curl_read(const std::string& provider, OnData on_data) {
  struct Target {
    OnData* on_data;
    static std::size_t write(char* data, std::size_t size, std::size_t count, void* user) {
      (*static_cast<Target*>(user)->on_data)(std::string_view(data, size * count));
      return size * count;
    }
  } target{&on_data};
  const std::string body = quarrow::records::to_json_compact(*qp::build_openai_chat_body(request(provider)));
  const std::string url = peer().twin.url("/" + provider + "/v1/chat/completions");
  CURL* easy = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Authorization: Bearer sk-bench");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Target::write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &target);
  const CURLcode done = curl_easy_perform(easy);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  return done == CURLE_OK;
}

void send_whole_reply(benchmark::State& state, const std::string& provider) {
  Peer& p = peer();
  for (auto _ : state) {
    auto sink = std::make_shared<CountingSink>();
    auto reply = qp::send_api_chat_message(sink, p.store, request(provider), p.pool);
    if (!reply || reply->message.content.size() + 64 < kReplyBytes || sink->events != kEvents + 1) {
      state.SkipWithError(reply ? "the reply came back short" : reply.error().c_str());
      return;
    }
    state.counters["event MB"] = static_cast<double>(sink->bytes) / 1e6;
  }
}

void curl_whole_reply(benchmark::State& state, const std::string& provider) {
  for (auto _ : state) {
    std::string body;
    if (!curl_read(provider, [&](std::string_view piece) { body.append(piece); }) ||
        body.size() < kReplyBytes) {
      state.SkipWithError("the libcurl read failed");
      return;
    }
    benchmark::DoNotOptimize(body);
  }
}

void SendApiChatMessage(benchmark::State& state) { send_whole_reply(state, "events"); }
void CurlRead(benchmark::State& state) { curl_whole_reply(state, "events"); }
void SendApiChatMessageOneWrite(benchmark::State& state) { send_whole_reply(state, "whole"); }
void CurlReadOneWrite(benchmark::State& state) { curl_whole_reply(state, "whole"); }

BENCHMARK(SendApiChatMessage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(CurlRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(SendApiChatMessageOneWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(CurlReadOneWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// The send stamps "@<unix µs>@" found in a text, each with its delay from `seen`.
void add_delays(std::string_view text, std::int64_t seen, std::vector<std::int64_t>& delays) {
  for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    const std::size_t end = text.find('@', at + 1);
    if (end == std::string_view::npos || end == at + 1) return;
    std::int64_t sent = 0;
    bool digits = true;
    for (char c : text.substr(at + 1, end - at - 1)) {
      digits = digits && c >= '0' && c <= '9';
      sent = sent * 10 + (c - '0');
    }
    if (!digits) continue;
    delays.push_back(seen - sent);
    at = end;
  }
}

// The chunk's stamps, taken as the event reaches the page's side.
class StampSink final : public quarrow::EventSink {
 public:
  void emit(std::string_view, std::string payload_json) override {
    const std::int64_t seen = now_micros();
    const std::string_view payload = payload_json;
    const std::size_t chunk = payload.find("\"chunk\":\"");
    if (chunk == std::string_view::npos) return;
    const std::size_t end = payload.find('"', chunk + 9);
    std::lock_guard lock(mutex_);
    add_delays(payload.substr(chunk + 9, end - chunk - 9), seen, delays);
  }
  std::mutex mutex_;
  std::vector<std::int64_t> delays;
};

// The delay that a share `q` of the events stays within.
double percentile(std::vector<std::int64_t> delays, double q) {
  if (delays.empty()) return 0;
  std::sort(delays.begin(), delays.end());
  const auto rank = static_cast<std::size_t>(q * static_cast<double>(delays.size()) + 0.999999);
  return static_cast<double>(delays[std::max<std::size_t>(rank, 1) - 1]);
}

// Both readers take the same paced stream at the same time, so a slow moment
// of the machine falls on both.
void paced_latency() {
  Peer& p = peer();
  std::vector<std::int64_t> ours;
  std::vector<std::int64_t> bare;
  for (int round = 0; round < kPacedRounds; ++round) {
    std::jthread baseline(
        [&] { curl_read("paced", [&](std::string_view piece) { add_delays(piece, now_micros(), bare); }); });
    auto sink = std::make_shared<StampSink>();
    auto reply = qp::send_api_chat_message(sink, p.store, request("paced"), p.pool);
    if (!reply) {
      std::fprintf(stderr, "paced stream failed: %s\n", reply.error().c_str());
      return;
    }
    baseline.join();
    ours.insert(ours.end(), sink->delays.begin(), sink->delays.end());
  }
  const double subject = percentile(ours, 0.99);
  const double baseline = percentile(bare, 0.99);
  std::printf(
      "event delay over %zu and %zu events: send_api_chat_message p50 %.0f us p99 %.0f us, "
      "libcurl p50 %.0f us p99 %.0f us\n",
      ours.size(), bare.size(), percentile(ours, 0.5), subject, percentile(bare, 0.5), baseline);
  if (baseline > 0)
    std::printf("ratio p99 latency send_api_chat_message / libcurl: %.3f\n", subject / baseline);
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  peer();
  quarrow::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_ratio("SendApiChatMessage", "CurlRead");
  std::printf("(no goal: the same reply in one write, so the command's own work against the read)\n");
  reporter.print_ratio("SendApiChatMessageOneWrite", "CurlReadOneWrite");
  paced_latency();
  curl_global_cleanup();
  return 0;
}
