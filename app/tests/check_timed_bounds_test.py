#!/usr/bin/env python3
"""scripts/lib/timed_bounds.py against small sources: each way a test writes a
quiet machine's time as a bound is refused, each bound that names what it
separates passes, and numbers that are no durations are left alone.
  python3 check_timed_bounds_test.py <repo>
"""
import os
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "scripts", "lib"))
import timed_bounds  # noqa: E402

# (file name, text, refused?)
CASES = [
    ("a_test.cpp", "EXPECT_LT(took, 10s);", True),
    ("a_test.cpp", "ASSERT_LE(Clock::now() - start, 1500ms) << name;", True),
    ("a_test.cpp", "EXPECT_LT(took, std::chrono::seconds(3));", True),
    ("a_test.cpp", "EXPECT_LT(took, Millis(5000));", True),
    ("a_test.cpp", "EXPECT_LT(took,\n          std::chrono::milliseconds{200});", True),
    ("a_test.cpp", "EXPECT_LT(took, status_took + std::chrono::seconds(2));", True),
    ("a_test.cpp", "EXPECT_LT(spent, ticks_in(400ms));", True),
    ("a_test.cpp", "EXPECT_LT(took, process::kCancelGrace + 5s);", True),
    ("a_test.cpp", "EXPECT_LT(took, half_of(kIdleLimit));", False),
    ("a_test.cpp", "EXPECT_LT(took, quarrow_test::half_of(30s)) << \"the sleep\";", False),
    ("a_test.cpp", "EXPECT_LT(took, half_of(std::chrono::seconds(kSshConnectTimeoutSeconds)));", False),
    ("a_test.cpp", "EXPECT_LT(took, quarrow_test::kVerdictWait);", False),
    ("a_test.cpp", "EXPECT_LT(took, staged_bound);", False),
    ("a_test.cpp", "EXPECT_LT(slowest, half_of(transfer)) << 3 << \"s\";", False),
    ("a_test.cpp", "EXPECT_GE(took, 1s);", False),
    ("a_test.cpp", "EXPECT_LT(peak, 200 * kMiB) << \"peak \" << 4 << \" MiB\";", False),
    ("a_test.cpp", "EXPECT_LT(faults() - before, 512);", False),
    ("a_test.cpp", "EXPECT_LT(took, kLimit);  // 10s on a quiet machine", False),
    ("a.test.tsx", "expect(Date.now() - started).toBeLessThan(500);", True),
    ("a.test.tsx", "expect(elapsed).toBeLessThanOrEqual(2_000);", True),
    ("a.e2e.ts", "expect(performance.now() - t0).toBeLessThan(halfOf(IDLE_LIMIT_MS));", False),
    ("a.e2e.ts", "expect(took).toBeLessThan(verdictWait);", False),
    ("a.test.ts", "expect(rows.length).toBeLessThan(500);", False),
]


def main():
    wrong = []
    for name, text, refuse in CASES:
        got = bool(timed_bounds.refused(name, "void f() {\n  " + text + "\n}\n"))
        if got != refuse:
            wrong.append(f"{'passed' if refuse else 'refused'}: {text}")
    if wrong:
        print("the timed bounds were judged wrongly:\n  " + "\n  ".join(wrong))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
