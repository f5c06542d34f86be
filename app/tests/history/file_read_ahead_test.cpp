#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/internal/file_read_ahead.hpp"
#include "history/internal/log_reading.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::history {
namespace {

std::ptrdiff_t open_descriptors() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
}

std::vector<std::string> lines_of(JsonLines& lines, const std::string& path) {
  std::vector<std::string> seen;
  if (!lines.open(path)) return {"(not opened)"};
  lines.for_each([&](JsonElement) {
    seen.emplace_back(lines.line());
    return true;
  });
  return seen;
}

// A reader opens the files it was told of in another order than told, passes
// some over, meets one that is missing and one it was not told of: each file
// gives its own lines, with and without the ring.
TEST(ReadAhead, FilesTakenOutOfTurnPassedOverOrMissingGiveTheirOwnLines) {
  quarrow_test::TempDir tmp{"quarrow-read-ahead"};
  std::vector<std::string> paths;
  for (int n = 0; n < 5; ++n) {
    paths.push_back(tmp.file("f" + std::to_string(n) + ".jsonl"));
    quarrow_test::write_file(paths.back(),
                             "[" + std::to_string(n) + "]\n{\"n\":" + std::to_string(n) + "}\n");
  }
  const std::string missing = tmp.file("missing.jsonl");
  auto own = [](int n) {
    return std::vector<std::string>{"[" + std::to_string(n) + "]", "{\"n\":" + std::to_string(n) + "}"};
  };
  const auto before = open_descriptors();
  for (bool ring : {true, false}) {
    {
      JsonLines lines(ring);
      const std::string* told[] = {&paths[0], &missing, &paths[1], nullptr};
      lines.read_ahead(told);
      EXPECT_EQ(lines_of(lines, paths[1]), own(1)) << ring;  // the first and the missing one passed over
      EXPECT_EQ(lines_of(lines, paths[0]), own(0)) << ring;  // passed over, so opened by the reader
      EXPECT_EQ(lines_of(lines, missing), std::vector<std::string>{"(not opened)"}) << ring;
      EXPECT_EQ(lines_of(lines, paths[4]), own(4)) << ring;  // never told
      const std::string* again[] = {&paths[2], &paths[3]};
      lines.read_ahead(again);
      EXPECT_EQ(lines_of(lines, paths[3]), own(3)) << ring;
      lines.read_ahead(again);  // the second start drops what the first left
      EXPECT_EQ(lines_of(lines, paths[2]), own(2)) << ring;
      EXPECT_EQ(lines_of(lines, paths[3]), own(3)) << ring;
      lines.rest();
      EXPECT_LE(open_descriptors(), before + 1) << ring;  // the ring's own
    }
    EXPECT_EQ(open_descriptors(), before) << ring;
  }
}

// Over many starts, the files read before are closed with the next opens:
// the descriptors held stay few.
TEST(ReadAhead, FilesReadBeforeAreClosedWithTheNextStart) {
  quarrow_test::TempDir tmp{"quarrow-read-ahead"};
  std::vector<std::string> paths;
  for (int n = 0; n < 41; ++n) {
    paths.push_back(tmp.file("f" + std::to_string(n) + ".jsonl"));
    quarrow_test::write_file(paths.back(), "[" + std::to_string(n) + "]\n");
  }
  const auto before = open_descriptors();
  {
    JsonLines lines;
    for (std::size_t begin = 0; begin < paths.size(); begin += FileReadAhead::kFiles) {
      std::vector<const std::string*> batch;
      for (std::size_t i = begin; i < std::min(paths.size(), begin + FileReadAhead::kFiles); ++i)
        batch.push_back(&paths[i]);
      lines.read_ahead(batch);
      for (const std::string* path : batch) ASSERT_EQ(lines_of(lines, *path).size(), 1u) << *path;
      EXPECT_LE(open_descriptors(), before + 1 + static_cast<std::ptrdiff_t>(3 * FileReadAhead::kFiles));
    }
  }
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace quarrow::history
