// Cron expressions of jobs and workflows, any bytes: an expression either
// reads or gets the parser's one message, and the fire times of one that
// reads come in time, strictly after the start and ascending.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "automation/cron.hpp"

namespace qa = quarrow::automation;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto schedule = qa::CronSchedule::parse(text);
  if (!schedule) {
    if (schedule.error() != qa::kCronParserError) std::abort();
    return 0;
  }
  const auto start = quarrow::SystemTime(std::chrono::seconds(1'780'000'000));
  const auto times = schedule->next_times(start, 4);
  auto previous = start;
  for (const auto& t : times) {
    if (t <= previous) std::abort();
    previous = t;
  }
  return 0;
}
