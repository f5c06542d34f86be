#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "history/internal/log_reading.hpp"
#include "platform/time_text.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::history {
namespace {

// The screen against a plain search, with each word at every place of lines
// of many lengths (the scan reads 16 and 64 bytes at a time), cut short by a
// byte too, amid bytes that look like the anchors and the bytes after them.
TEST(LineScreen, FindsAWordAtEveryPlaceAndOnlyThere) {
  struct Case {
    std::vector<std::string_view> words;
    WordScreen screen;
  };
  const Case cases[] = {{{"\"assistant\"", "\"summary\""}, WordScreen('"', {"\"assistant\"", "\"summary\""})},
                        {{"\"session_meta\"", "\"custom_tool_call", "\"token_count\""},
                         WordScreen('_', {"\"session_meta\"", "\"custom_tool_call", "\"token_count\""})}};
  const std::string_view filler = "\"_as\\tx yu:";
  std::uint32_t seed = 7;
  for (const Case& c : cases) {
    auto plain = [&](std::string_view line) {
      for (std::string_view w : c.words)
        if (line.find(w) != std::string_view::npos) return true;
      return line.find("\\u") != std::string_view::npos;
    };
    for (std::size_t length = 0; length <= 140; ++length) {
      std::string line;
      for (std::size_t i = 0; i < length; ++i)
        line += filler[((seed = seed * 1103515245u + 12345u) >> 16) % filler.size()];
      ASSERT_EQ(c.screen.mentioned_in(line), plain(line)) << line;
      for (std::string_view word : c.words) {
        for (std::size_t at = 0; at + word.size() <= length; ++at) {
          std::string with = line;
          with.replace(at, word.size(), word);
          ASSERT_TRUE(c.screen.mentioned_in(with)) << with;
          const std::string cut = with.substr(0, at + word.size() - 1);
          ASSERT_EQ(c.screen.mentioned_in(cut), plain(cut)) << cut;
        }
      }
    }
  }
  const WordScreen reply('"', {"\"assistant\""});
  EXPECT_TRUE(reply.mentioned_in(std::string(100, ' ') + "\\u0061"));
  EXPECT_FALSE(reply.mentioned_in(std::string(100, ' ') + "\\"));
}

// A member told from a line's first members is what a parse gives, and only
// plain members before it let it be told; a valid line's answer is checked
// against the parse.
TEST(LineMembers, TheLeadingTypeIsWhatAParseGives) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {R"({"type":"user","x":1})", "user"},
      {R"({"a":"b","type":"assistant"})", "assistant"},
      {R"({"a":1,"b":true,"c":null,"d":-2.5e+3,"type":"summary"})", "summary"},
      {R"( { "a" : "b" ,	"type" : "x" } )", "x"},
      {R"({"type":"first","type":"second"})", "first"},
      {R"({"type":""})", ""},
      {R"({"a":{"type":"inner"},"type":"outer"})", std::nullopt},
      {R"({"a":[1],"type":"x"})", std::nullopt},
      {R"({"a\"b":1,"type":"x"})", std::nullopt},
      {R"({"a":"\u0041","type":"x"})", std::nullopt},
      {R"({"type":"a\"b"})", std::nullopt},
      {R"({"type":1})", std::nullopt},
      {R"({"typ\u0065":"x"})", std::nullopt},
      {R"({"a":1})", std::nullopt},
      {R"([{"type":"x"}])", std::nullopt},
      {"", std::nullopt},
      {R"({"a":1 "type":"x"})", std::nullopt},
  };
  simdjson::dom::parser parser;
  for (const auto& [line, expected] : cases) {
    EXPECT_EQ(leading_text_member(line, "type"), expected) << line;
    const simdjson::padded_string padded(line);
    JsonElement doc;
    if (!expected || parser.parse(padded).get(doc) != simdjson::SUCCESS) continue;
    EXPECT_EQ(text_member(*as_object(doc), "type"), expected) << line;
  }
}

// The CLIs' own time form is read quickly; it must agree with the full reader.
// Neighbours share a minute (worked out once for them), valid or not.
TEST(LineTimes, TheCliFormAgreesWithTheFullReader) {
  for (std::string_view text :
       {"2026-11-17T08:26:40.123Z", "2026-11-17T08:26:59.999Z", "2026-11-17T08:26:61.000Z",
        "2026-11-17T08:26:4x.000Z", "2026-11-17T08:26:00.000Z", "2024-02-29T23:59:59.999Z",
        "2023-02-29T00:00:00.000Z", "2023-02-29T00:00:01.000Z", "2023-02-2xT00:00:01.000Z",
        "2026-04-31T00:00:00.000Z", "2026-00-10T00:00:00.000Z", "2026-13-10T00:00:00.000Z",
        "2026-12-31T24:00:00.000Z", "2026-12-31T23:60:00.000Z", "2016-12-31T23:59:60.500Z",
        "2026-12-31T23:59:61.000Z", "0000-01-01T00:00:00.000Z", "9999-12-31T23:59:59.999Z",
        "1969-12-31T23:59:59.999Z", "2026-1a-17T08:26:40.123Z", "2026-11-17t08:26:40.123Z",
        "2026-11-17T08:26:40.123z", "2026-11-17 08:26:40.123Z", "2026-11-17T08:26:40.1234Z",
        "0000-02-29T12:00:00.000Z", "1900-02-29T00:00:00.000Z", "2000-02-29T00:00:00.000Z",
        "2100-02-29T00:00:00.000Z", "1970-01-01T00:00:00.000Z", "1600-03-01T00:00:00.001Z",
        "2026-02-28T23:59:59.999Z", "2026-03-01T00:00:00.000Z", "2026-12-00T00:00:00.000Z"}) {
    std::optional<std::int64_t> full;
    if (auto parts = parse_rfc3339(text))
      full = unix_seconds_of(*parts) * 1000 + static_cast<std::int64_t>(parts->nanos / 1000000);
    EXPECT_EQ(rfc3339_millis(text), full) << text;
  }
}

// Files of lengths around the reads' sizes: every line is seen, and the size
// is the file's, whether the listing read it all or stopped early; opened
// alone, read ahead through the ring, and read ahead where there is none.
TEST(LineFiles, EveryLineAndTheSizeAtAnyLength) {
  quarrow_test::TempDir tmp{"quarrow-log-reading"};
  enum Mode { alone, ahead, ahead_without_ring };
  for (Mode mode : {alone, ahead, ahead_without_ring}) {
    JsonLines lines(mode != ahead_without_ring);
    for (std::size_t length : {0u, 1u, 4095u, 65536u, 131071u, 131072u, 131073u, 262144u, 700001u}) {
      std::string text;
      std::vector<std::string> expected;  // the lines whole within the cut
      for (std::size_t n = 0; text.size() < length; ++n) {
        std::string line = "[" + std::to_string(n) + ",\"" + std::string(n % 997, 'x') + "\"]";
        if (text.size() + line.size() <= length) expected.push_back(line);
        text += line + "\n";
      }
      text.resize(length);
      const std::string path = tmp.file("f" + std::to_string(length) + ".jsonl");
      quarrow_test::write_file(path, text);
      for (std::size_t stop_after : {std::size_t{1}, expected.size() + 1}) {
        std::vector<std::string> seen;
        const std::string* next[] = {&path};
        if (mode != alone) lines.read_ahead(next);
        ASSERT_TRUE(lines.open(path));
        lines.for_each([&](JsonElement) {
          seen.emplace_back(lines.line());
          return seen.size() < stop_after;
        });
        if (stop_after > expected.size()) {
          EXPECT_EQ(seen, expected) << mode << " " << length;
        }
        EXPECT_EQ(lines.file_size(), std::optional<std::uint64_t>(length))
            << mode << " " << length << " " << stop_after;
      }
    }
  }
}

// A reader comes back from a listing that stopped early, in a file whose
// last line is over the budget: the file is closed, and the next listing to
// borrow it reads its own file from the first line, whatever it grew to.
TEST(LentReaders, AReaderGivenBackStartsTheNextListingClean) {
  quarrow_test::TempDir tmp{"quarrow-log-reading"};
  const std::string big = tmp.file("big.jsonl");
  const std::string small = tmp.file("small.jsonl");
  quarrow_test::write_file(big, "[1]\n\"" + std::string(kMaxLogLineBytes + 10, 'x'));
  quarrow_test::write_file(small, "[2]\n{\"k\":3}");
  auto open_files = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
  const auto before = open_files();
  auto read_lines = [](JsonLines& lines, const std::string& path, std::size_t stop_after) {
    std::vector<std::string> seen;
    EXPECT_TRUE(lines.open(path));
    lines.for_each([&](JsonElement) {
      seen.emplace_back(lines.line());
      return seen.size() < stop_after;
    });
    return seen;
  };
  for (int round = 0; round < 3; ++round) {
    {
      LentJsonLines readers(1);
      EXPECT_EQ(read_lines(readers[0], big, 1), std::vector<std::string>{"[1]"});
    }
    EXPECT_EQ(open_files(), before);
    {
      LentJsonLines readers(2);
      EXPECT_EQ(read_lines(readers[0], small, 9), (std::vector<std::string>{"[2]", "{\"k\":3}"}));
      EXPECT_EQ(read_lines(readers[1], small, 9), (std::vector<std::string>{"[2]", "{\"k\":3}"}));
      EXPECT_EQ(read_lines(readers[0], big, 9), std::vector<std::string>{"[1]"});
    }
    EXPECT_EQ(open_files(), before);
  }
}

// The records move in place cycle by cycle: against a stable sort of a copy,
// over sizes and many equal times, with the dropped slots taken out first.
TEST(SessionOrder, NewestFirstInPlaceKeepsEqualTimesInOrder) {
  std::uint32_t seed = 11;
  for (std::size_t count : {0u, 1u, 2u, 3u, 7u, 64u, 301u}) {
    for (std::int64_t spread : {1, 3, 1000}) {
      std::vector<LocalUsageSession> sessions(count);
      std::vector<std::uint8_t> found(count);
      std::vector<LocalUsageSession> expected;
      for (std::size_t i = 0; i < count; ++i) {
        sessions[i].session_id = "s" + std::to_string(i);
        sessions[i].timestamp = ((seed = seed * 1103515245u + 12345u) >> 16) % spread;
        found[i] = (seed >> 8) % 4 != 0;
        if (found[i]) expected.push_back(sessions[i]);
      }
      std::stable_sort(expected.begin(), expected.end(),
                       [](const auto& a, const auto& b) { return a.timestamp > b.timestamp; });
      keep_found(sessions, found);
      sort_newest_first(sessions);
      ASSERT_EQ(sessions.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(sessions[i].session_id, expected[i].session_id) << count << " " << spread << " " << i;
    }
  }
}

// Lists of many sizes (more records than one moving task takes, and empty
// ones) merge as a stable sort of them joined would order them.
TEST(SessionOrder, MergedListsKeepEqualTimesInListOrder) {
  std::uint32_t seed = 5;
  for (std::vector<std::size_t> sizes : std::vector<std::vector<std::size_t>>{
           {0, 0, 0}, {4, 0, 3}, {0, 9, 0}, {1300, 700, 1}, {2, 2049, 513}, {5}}) {
    for (std::int64_t spread : {1, 4, 100000}) {
      std::vector<std::vector<LocalUsageSession>> lists(sizes.size());
      std::vector<LocalUsageSession> expected;
      for (std::size_t l = 0; l < sizes.size(); ++l) {
        for (std::size_t i = 0; i < sizes[l]; ++i) {
          LocalUsageSession s;
          s.session_id = std::to_string(l) + "-" + std::to_string(i);
          s.timestamp = ((seed = seed * 1103515245u + 12345u) >> 16) % spread;
          lists[l].push_back(s);
        }
        sort_newest_first(lists[l]);
        expected.insert(expected.end(), lists[l].begin(), lists[l].end());
      }
      std::stable_sort(expected.begin(), expected.end(),
                       [](const auto& a, const auto& b) { return a.timestamp > b.timestamp; });
      const std::vector<LocalUsageSession> merged = merge_newest_first(lists);
      ASSERT_EQ(merged.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(merged[i].session_id, expected[i].session_id) << sizes.size() << " " << spread << " " << i;
    }
  }
}

}  // namespace
}  // namespace quarrow::history
