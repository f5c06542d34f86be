// Reading a 20 MB stored list with the record kit, next to building the same
// bytes into a value tree with nlohmann::json::parse.

#include <string>

#include "bench_ratio.hpp"
#include "records/record_kit.hpp"

namespace qr = quarrow::records;

namespace {

struct Entry {
  std::string id;
  std::string speaker;
  std::string content;
  std::string time;
  std::optional<std::int32_t> exit_code;
  bool pinned = false;
  std::uint64_t tokens = 0;
  std::vector<std::string> labels;
};

}  // namespace

// This specialization sits between two unnamed-namespace blocks because a template can only be
// specialized from a namespace that encloses it. Entry, in the first block, has to be complete
// before the member pointers below can name its fields.
template <>
struct qr::Record<Entry> {
  static constexpr std::string_view name = "Entry";
  static constexpr auto fields() {
    return FieldList{field("id", &Entry::id),
                     field("speaker", &Entry::speaker),
                     field("content", &Entry::content),
                     field("time", &Entry::time),
                     field("exitCode", &Entry::exit_code),
                     field("pinned", &Entry::pinned, use_default),
                     field("tokens", &Entry::tokens, use_default),
                     field("labels", &Entry::labels, use_default)};
  }
};

namespace {

// Built on the first call and kept for the process. Both benchmarks call it ahead of their timed
// loops, so neither time includes the generation.
const std::string& document() {
  static const std::string text = [] {
    std::vector<Entry> entries;
    std::size_t size = 0;
    // The bound is checked against an estimate, the content plus a flat 120 bytes for keys and the
    // other fields, so the final text is only roughly 20 MiB.
    for (int i = 0; size < 20u * 1024 * 1024; ++i) {
      Entry e;
      e.id = "line-" + std::to_string(i);
      e.speaker = i % 3 == 0 ? "codex" : "claude";
      // The quotes and the newline have to be escaped in JSON, so both readers must undo escapes
      // and carry multi-byte UTF-8. The space after the last hex escape also ends it; a hex digit
      // there would be taken into the escape.
      e.content = "Ran the build \"step " + std::to_string(i) +
                  "\" and all tests passed; \xe6\xb5\x8b\xe8\xaf\x95\xe9\x80\x9a\xe8\xbf\x87 in 3.2s\n";
      e.time = "12:" + std::to_string(10 + i % 50);
      // Even entries leave the exit code empty, odd ones set it, and zero occurs as a real value
      // too: 7 gives 0, 9 gives 2.
      if (i % 2) e.exit_code = i % 7;
      e.pinned = i % 5 == 0;
      e.tokens = static_cast<std::uint64_t>(i) * 37;
      e.labels = {"build", "tests"};
      size += e.content.size() + 120;
      entries.push_back(std::move(e));
    }
    return qr::to_json_compact(entries);
  }();
  return text;
}

void RecordKitRead(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto list = qr::read_json_text<std::vector<Entry>>(text);
    if (!list.ok()) state.SkipWithError(list.error().c_str());
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void NlohmannParse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    // A malformed text would throw here, so there is no result to test as in RecordKitRead.
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(RecordKitRead)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return quarrow::bench::run_with_ratio(argc, argv, "RecordKitRead", "NlohmannParse");
}
