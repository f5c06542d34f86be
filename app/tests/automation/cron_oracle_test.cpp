// Fire times of real crontab lines against croniter (Debian's python3-croniter),
// under TZ=UTC and TZ=Asia/Tokyo. croniter puts seconds last, so a line with a
// seconds field is handed to it with that field moved to the end.

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "automation/cron.hpp"
#include "automation_test_support.hpp"
#include "support/programs.hpp"

namespace {

namespace qa = quarrow::automation;
using nlohmann::json;

// One count drives both sides: it goes to the script as "count" and to next_times, so the two
// lists of fire times have equal length. Twenty is enough to take the 29 February line over a
// century: from 2024 the leap days up to 2096 are 19, and the twentieth fire must skip 2100 and
// land in 2104.
constexpr std::size_t kFires = 20;

struct Line {
  const char* ours;
  const char* croniter;  // nullptr: the same text
};

// A row's position is also its index in croniter's answer. The loop that sends the lines and the
// loop that compares them both walk this table from the start, so neither may filter or reorder
// rows alone.
const Line kLines[] = {
    {"*/15 * * * *", nullptr},
    {"0 * * * *", nullptr},
    {"30 2 * * *", nullptr},
    {"0 9 * * 1-5", nullptr},
    {"0 9 * * MON-FRI", nullptr},
    {"0 22 * * mon-fri", nullptr},
    {"5 4 * * sun", nullptr},
    {"0 0 * * 0", nullptr},
    {"0 0 * * 7", nullptr},
    {"0 0 * * 5-7", nullptr},
    {"0 6 * * 1,3,5", nullptr},
    {"0 12 * * tue,thu", nullptr},
    {"45 23 * * 6", nullptr},
    {"0 0 1 * *", nullptr},
    {"15 14 1 * *", nullptr},
    {"0 12 1,15 * *", nullptr},
    {"0 4 8-14 * *", nullptr},
    {"0 0 31 * *", nullptr},
    {"0 0 30 4,6,9,11 *", nullptr},
    {"0 0 29 2 *", nullptr},
    {"59 23 31 12 *", nullptr},
    {"0 0 1 1 *", nullptr},
    {"0 8 * jan,jul *", nullptr},
    {"0 0 1 JAN-MAR *", nullptr},
    {"0 0,12 1 */2 *", nullptr},
    {"0 0 1,15 * 1", nullptr},
    {"0 0 13 * 5", nullptr},
    {"0 0 */2 * 1", nullptr},
    {"0 0 1-31 * 1", nullptr},
    {"0 0 29 2 1", nullptr},
    {"23 0-20/2 * * *", nullptr},
    {"0 */3 * * *", nullptr},
    {"10-20/5 1 * * *", nullptr},
    {"*/5 9-17 * * mon-fri", nullptr},
    {"0 7 * * 1/2", nullptr},
    {"@weekly", nullptr},
    {"@daily", nullptr},
    {"@hourly", nullptr},
    {"@monthly", nullptr},
    {"@yearly", nullptr},
    {"*/20 * * * * *", "* * * * * */20"},
    {"0 30 9 * * 1-5", "30 9 * * 1-5 0"},
    {"15 */10 * * * *", "*/10 * * * * 15"},
    {"0 0 12 29 2 *", "0 12 29 2 * 0"},
};

// The answer is nested as line, then base, then fire times. A new croniter is built for each pair,
// since get_next advances the iterator and would otherwise carry one base into the next. The base
// becomes a datetime in the zone named by TZ, so fields are matched in local time while the
// printed values stay epoch seconds.
const char* kOracle = R"(
import json, os, sys
from datetime import datetime
from zoneinfo import ZoneInfo
from croniter import croniter
job = json.load(sys.stdin)
zone = ZoneInfo(os.environ["TZ"])
out = []
for line in job["lines"]:
    runs = []
    for base in job["bases"]:
        it = croniter(line, datetime.fromtimestamp(base, zone))
        runs.append([int(it.get_next(float)) for _ in range(job["count"])])
    out.append(runs)
print(json.dumps(out))
)";

// 27 February of a leap year mid-morning, and the last second of a year.
const std::int64_t kBases[] = {1709029053, 1767225599};

// croniter runs first, in a child process, and its answer is then compared with ours computed in
// this process. The ASSERT macros return from this function only, which suffices because each test
// does nothing after calling it.
void compare_with_croniter(const std::string& zone) {
  // Debian's own python3, whatever python3 PATH finds.
  const std::string python = "/usr/bin/python3";
  ASSERT_TRUE(std::filesystem::exists(python)) << "needs Debian's python3 (scripts/setup)";
  quarrow_test::TempDir tmp;
  quarrow_test::write_file(tmp.file("oracle.py"), kOracle);
  json job{{"bases", kBases}, {"count", kFires}, {"lines", json::array()}};
  for (const Line& line : kLines) job["lines"].push_back(line.croniter ? line.croniter : line.ours);
  quarrow_test::write_file(tmp.file("job.json"), job.dump());
  // The shell is there only to redirect the job file to stdin. The three paths travel as $0, $1
  // and $2, so they need no escaping inside the command text, and exec makes the exit code the one
  // of python itself.
  auto run = quarrow_test::run_child(
      {"/bin/sh", "-c", "exec \"$0\" \"$1\" <\"$2\"", python, tmp.file("oracle.py"), tmp.file("job.json")},
      {{"TZ", zone}}, tmp.path());
  ASSERT_EQ(run.exit_code, 0) << "croniter failed (python3-croniter installed?): " << run.err;
  const json expected = json::parse(run.out);

  // The child got its zone through its own environment; this process needs the same one before
  // next_times works out local times.
  quarrow_test::ScopedTimeZone scoped(zone);
  for (std::size_t i = 0; i < std::size(kLines); ++i) {
    auto schedule = qa::CronSchedule::parse(kLines[i].ours);
    ASSERT_TRUE(schedule.ok()) << kLines[i].ours;
    // The second base is 23:59:59 on 31 December 2025 in UTC but already 08:59:59 on 1 January
    // 2026 in Tokyo, so the year boundary is one second away in the first zone only.
    for (std::size_t b = 0; b < std::size(kBases); ++b) {
      std::vector<std::int64_t> ours;
      for (auto t : schedule->next_times(quarrow::SystemTime(std::chrono::seconds(kBases[b])), kFires)) {
        ours.push_back(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
      }
      EXPECT_EQ(ours, expected[i][b].get<std::vector<std::int64_t>>())
          << kLines[i].ours << " from " << kBases[b] << " in " << zone;
    }
  }
}

TEST(CronOracle, CrontabLinesInUtc) { compare_with_croniter("UTC"); }

TEST(CronOracle, CrontabLinesInTokyo) { compare_with_croniter("Asia/Tokyo"); }

}  // namespace
