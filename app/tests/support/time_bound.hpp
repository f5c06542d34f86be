#pragma once
// A timed verdict tells a result from what a fault would take: a limit the
// program keeps, or a wait the fixture makes it sit through. Its bound is half
// of that limit, never a quiet machine's time, so a machine busy enough to run
// the result at half speed, or CI on two cores, gives the same verdict.
// scripts/check refuses a duration compared with a bound written another way.

#include <chrono>
#include <type_traits>

namespace quarrow_test {

// The bound a result must stay under to be told from `limit`, in milliseconds
// or finer (half an hour is no zero hours).
template <class Rep, class Period>
constexpr auto half_of(std::chrono::duration<Rep, Period> limit) {
  using Fine = std::common_type_t<std::chrono::duration<Rep, Period>, std::chrono::milliseconds>;
  return Fine(limit) / 2;
}

// How long a test waits for what comes at once when the program is right and
// never when it is wrong (a tree that should end, a sleep of a day, a CLI that
// answers nothing): long enough for any load, paid only when the test fails.
inline constexpr std::chrono::milliseconds kVerdictWait = std::chrono::seconds(60);

}  // namespace quarrow_test
