#!/usr/bin/env python3
"""scripts/lib/timed_bounds.py against small sources: each way a test writes a
quiet machine's time as a bound is refused, each bound that names what it
separates passes, and numbers that are no durations are left alone; a time held
to another measured in the same run is refused, however the measured one is
reached, and a bound of named limits passes.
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
    # The same verdicts written as a condition: the ordering it claims is what counts.
    ("a_test.cpp", "EXPECT_TRUE(took < 10s) << name;", True),
    ("a_test.cpp", "ASSERT_TRUE(std::chrono::duration_cast<std::chrono::milliseconds>(took) <= 1500ms);", True),
    ("a_test.cpp", "EXPECT_TRUE(10s > took);", True),
    ("a_test.cpp", "EXPECT_FALSE(took >= 10s);", True),
    ("a_test.cpp", "EXPECT_TRUE(done && Clock::now() - start < std::chrono::seconds(3));", True),
    ("a_test.cpp", "EXPECT_TRUE(took < half_of(kIdleLimit));", False),
    ("a_test.cpp", "EXPECT_TRUE(took > 1s);", False),
    ("a_test.cpp", "EXPECT_FALSE(took < 1s);", False),
    ("a_test.cpp", "EXPECT_GE(end_trees(300ms), 4u);", False),
    ("a_test.cpp", "EXPECT_GT(10s, took);", True),
    ("a_test.cpp", "EXPECT_TRUE(std::vector<int>{1}.size() > 0);", False),
    ("a_test.cpp", "ASSERT_TRUE(it->size() >= 2) << took << \"ms\";", False),
    ("a.test.tsx", "expect(Date.now() - started < 500).toBe(true);", True),
    ("a.test.tsx", "expect(elapsed <= 2_000).toBeTruthy();", True),
    ("a.test.tsx", "expect(elapsed > 2_000).not.toBe(true);", True),
    ("a.test.tsx", "expect(elapsed).not.toBeGreaterThan(500);", True),
    ("a.test.tsx", "expect(elapsed > 2_000).toBe(false);", True),
    ("a.test.tsx", "expect(elapsed < halfOf(IDLE_LIMIT_MS)).toBe(true);", False),
    ("a.test.tsx", "expect(elapsed > 500).toBe(true);", False),
    ("a.test.ts", "expect(rows.length < 500).toBe(true);", False),
]

# (file name, body, refused?): a verdict against another measured time.
MEASURED = [
    # A peer timed beside it through a lambda, then scaled and padded.
    ("a_test.cpp",
     "const auto git_run = [&](std::vector<std::string> args) {\n"
     "  const auto start = Clock::now();\n  run(args);\n  return Clock::now() - start;\n};\n"
     "const auto git_took = [&](auto args) { return 3 * git_run(args) + std::chrono::seconds(5); };\n"
     "auto timed = [](auto&& view) {\n  const auto start = Clock::now();\n  auto answer = view();\n"
     "  return std::pair{std::move(answer), Clock::now() - start};\n};\n"
     "const auto bound = git_took({\"show\"});\nauto [details, details_took] = timed(show);\n"
     "EXPECT_LT(details_took, bound);", True),
    # Half of a measured time is no limit.
    ("a_test.cpp",
     "const auto sent = Clock::now();\nClock::time_point asked{};\nlisten([&] { asked = Clock::now(); });\n"
     "const auto took = Clock::now() - asked;\nEXPECT_LT(took, quarrow_test::half_of(31 * (asked - sent)));", True),
    ("a_test.cpp",
     "const auto began = Clock::now();\nconst auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - began);\n"
     "const auto transfer = Clock::now() - began;\nEXPECT_LT(took, quarrow_test::half_of(transfer));", True),
    # A ratio of two, against a plain number.
    ("a_test.cpp",
     "const auto a = steady_clock::now() - t0;\nconst auto b = steady_clock::now() - t1;\n"
     "EXPECT_LT(a / b, 2.0);", True),
    # A function of the file that gives a time.
    ("a_test.cpp",
     "std::chrono::nanoseconds elapsed(const Run& run) {\n  const auto t = Clock::now();\n  run();\n"
     "  return Clock::now() - t;\n}\nEXPECT_LT(elapsed(ours), 2 * elapsed(theirs));", True),
    ("a.e2e.ts",
     "const began = await page.evaluate(() => performance.now());\n"
     "const quarrowMs = (await page.evaluate(() => w.endedAt)) - began;\n"
     "const scriptBegan = Date.now();\nconst scriptMs = Date.now() - scriptBegan;\n"
     "expect(quarrowMs, 'note').toBeLessThanOrEqual(2 * scriptMs);", True),
    ("a.test.ts",
     "let peer = 0;\npeer = performance.now() - t;\nconst ours = performance.now() - s;\n"
     "expect(ours).toBeGreaterThan(peer);", True),
    # Written as a condition.
    ("a_test.cpp",
     "const auto t0 = Clock::now();\nrun();\nconst auto ours = Clock::now() - t0;\n"
     "const auto t1 = Clock::now();\ngit();\nconst auto git = Clock::now() - t1;\n"
     "EXPECT_TRUE(ours < 3 * git + 5s) << \"ours\";", True),
    ("a_test.cpp",
     "const auto a = steady_clock::now() - t0;\nconst auto b = steady_clock::now() - t1;\n"
     "ASSERT_TRUE(a / b <= 2.0);", True),
    ("a.e2e.ts",
     "const began = Date.now();\nconst ours = Date.now() - began;\nconst s = performance.now();\n"
     "const peerMs = performance.now() - s;\nexpect(ours <= 2 * peerMs, 'ours').toBe(true);", True),
    ("a_test.cpp",
     "const auto asked = Clock::now();\nEXPECT_TRUE(Clock::now() - asked < quarrow_test::half_of(kQuitLimit));", False),
    # Bounds of named limits, lower bounds the fixture's wait sets, and measured names met
    # elsewhere than in a verdict.
    ("a_test.cpp",
     "const auto give_up = 4 * quarrow::shell::kQuitLimit;\nconst auto asked = Clock::now();\n"
     "EXPECT_LT(Clock::now() - asked, quarrow_test::half_of(give_up));", False),
    ("a_test.cpp",
     "const auto began = Clock::now();\nEXPECT_GE(Clock::now() - began, process::kCancelGrace);", False),
    ("a_test.cpp",
     "const auto until = Clock::now() + std::chrono::seconds(5);\nwhile (Clock::now() < until) poll();\n"
     "EXPECT_LT(Clock::now() - start, half_of(kLimit));", False),
    ("a_test.cpp",
     "const auto settled = [&] {\n  const auto until = Clock::now() + 1s;\n  while (Clock::now() < until) {}\n"
     "  return count;\n};\nEXPECT_LT(Clock::now() - start, half_of(kLimit * settled()));", False),
    ("a_test.cpp",
     "quarrow = launch(Clock::now());\nconst auto answered = Clock::now() - started_at;\n"
     "EXPECT_LT(answered, quarrow::kSecretWaitLimit / 2);\nEXPECT_LT(state.answered, quarrow->limit());", False),
    ("a.e2e.ts",
     "const seen = Date.now();\nexpect(Date.now() - seen).toBeLessThan(halfOf(LINES * LINE_MS));", False),
]


def main():
    wrong = []
    for name, text, refuse in CASES:
        got = bool(timed_bounds.refused(name, "void f() {\n  " + text + "\n}\n"))
        if got != refuse:
            wrong.append(f"{'passed' if refuse else 'refused'}: {text}")
    for name, text, refuse in MEASURED:
        got = bool(timed_bounds.measured_pairs(name, "void f() {\n" + text + "\n}\n"))
        if got != refuse:
            wrong.append(f"{'passed' if refuse else 'refused'} as measured against measured: {text}")
    if wrong:
        print("the timed bounds were judged wrongly:\n  " + "\n  ".join(wrong))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
