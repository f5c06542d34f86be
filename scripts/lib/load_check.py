#!/usr/bin/env python3
"""Runs the timed native tests several copies at once on few cores and fails on
any verdict that moves: a test that passed in the native tests and fails here
told its result from a quiet machine's time, not from a limit or a peer.

  load_check.py BUILD_DIR

The tests: those of app/tests whose body times something (a bound, a sleep, a
wait for a condition), then the rest of the files that do; the cheapest first,
until the run's estimate fills the budget. Ahead of them, whatever the budget,
the tests that time something in the test files this branch changed since it
left main (what the change could have moved), and those QUARROW_LOAD_TESTS names. Each copy runs with a HOME and XDG
folders of its own, and each lane (one of the tests running at a time) has a
keyring of its own (scripts/with-keyring), so copies of one test running side
by side never share a fixed path or a secret's name.
  QUARROW_LOAD_CORES   how many cores (the first of this process's), 2
  QUARROW_LOAD_COPIES  copies of each test at once, 3 (three processes a core)
  QUARROW_LOAD_BUDGET  seconds the run is planned to take, 180
  QUARROW_LOAD_TESTS   a regular expression of more tests to run whatever the budget
  QUARROW_LOAD_BASE    what the changed files are told from, main
"""
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
TIMED = re.compile(r"half_of\(|kVerdictWait|steady_clock|sleep_for|sleep_until|wait_for\(|wait_until\(")
TEST = re.compile(r"^(?:TEST|TEST_F|TEST_P)\((\w+),\s*(\w+)\)", re.M)
# A busy machine runs a test this many times slower than the costs say, about,
# and each start of a test program costs this many seconds more.
SLOWDOWN = 2.0
START = 0.5


def timed_tests():
    """(suite, test) -> 1 when its own body times something, 2 when only its file does."""
    out = {}
    for path in (ROOT / "app" / "tests").rglob("*.cpp"):
        if "node_modules" in path.parts:
            continue
        text = path.read_text(errors="replace")
        if not TIMED.search(text):
            continue
        found = list(TEST.finditer(text))
        for i, m in enumerate(found):
            body = text[m.end() : found[i + 1].start() if i + 1 < len(found) else len(text)]
            out[(m.group(1), m.group(2))] = 1 if TIMED.search(body) else 2
    return out


def changed_files():
    """The test files changed since this branch left QUARROW_LOAD_BASE (main), committed or not."""
    base = os.environ.get("QUARROW_LOAD_BASE", "main")
    git = ["git", "-C", str(ROOT)]
    fork = subprocess.run(git + ["merge-base", "HEAD", base], capture_output=True, text=True)
    if fork.returncode != 0:
        return set()
    listed = subprocess.run(git + ["diff", "--name-only", fork.stdout.strip(), "--", "app/tests"],
                            capture_output=True, text=True)
    return {ROOT / line for line in listed.stdout.splitlines() if line.endswith(".cpp")}


def tests_in(paths):
    """(suite, test) of each test defined in `paths`."""
    out = set()
    for path in paths:
        if path.exists():
            out |= {(m.group(1), m.group(2)) for m in TEST.finditer(path.read_text(errors="replace"))}
    return out


def suite_and_test(name):
    """Prefix/Suite.Test/param -> (Suite, Test)."""
    core = next((part for part in name.split("/") if "." in part), name)
    suite, _, test = core.partition(".")
    return suite, test


def read_costs(build):
    """Each test's time: the last run's here, else the committed one's."""
    costs = {}
    for data in (ROOT / "app" / "tests" / "test-costs.txt", build / "Testing" / "Temporary" / "CTestCostData.txt"):
        if not data.exists():
            continue
        for line in data.read_text().splitlines():
            fields = line.split()
            if len(fields) == 3:
                costs[fields[0]] = float(fields[2])
    return costs


def failed_before(build):
    log = build / "Testing" / "Temporary" / "LastTestsFailed.log"
    return {line.split(":", 1)[1] for line in log.read_text().splitlines() if ":" in line} if log.exists() else set()


def ctest_commands(build):
    shown = subprocess.run(
        ["ctest", "--test-dir", str(build), "--show-only=json-v1"], capture_output=True, text=True, check=True
    )
    out = {}
    for t in json.loads(shown.stdout)["tests"]:
        if "command" not in t:
            continue
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        env = dict(e.split("=", 1) for e in props.get("ENVIRONMENT", []))
        out[t["name"]] = (t["command"], props.get("WORKING_DIRECTORY", str(build)), env, props.get("TIMEOUT"))
    return out


class Lane:
    """A private D-Bus session with an unlocked keyring, until close()."""

    def __init__(self):
        self.process = subprocess.Popen(
            [str(ROOT / "scripts" / "with-keyring"), "sh", "-c",
             'printf "%s\\n" "$DBUS_SESSION_BUS_ADDRESS"; exec cat >/dev/null'],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.bus = self.process.stdout.readline().strip()

    def close(self):
        # The end of its input ends the lane, whose script then removes its folders.
        self.process.stdin.close()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()


LANES = threading.local()


def run_copy(lanes, name, command, cwd, env, timeout):
    """One copy of a test, in folders of its own; (name, passed, seconds, output)."""
    if not hasattr(LANES, "lane"):
        LANES.lane = lanes.get()
    scratch = tempfile.mkdtemp(prefix="quarrow-load-")
    try:
        own = dict(os.environ, **env)
        own["DBUS_SESSION_BUS_ADDRESS"] = LANES.lane.bus
        for var, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                         ("XDG_CACHE_HOME", "cache")):
            os.makedirs(os.path.join(scratch, sub), mode=0o700)
            own[var] = os.path.join(scratch, sub)
        # As /tmp is: other accounts (the SSH tests' logins) reach what a test makes there.
        os.chmod(scratch, 0o755)
        os.makedirs(os.path.join(scratch, "tmp"))
        os.chmod(os.path.join(scratch, "tmp"), 0o1777)
        own["TMPDIR"] = os.path.join(scratch, "tmp")
        began = time.monotonic()
        try:
            done = subprocess.run(command, cwd=cwd, env=own, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=timeout, start_new_session=True)
            passed, text = done.returncode == 0, done.stdout.decode(errors="replace")
        except subprocess.TimeoutExpired as e:
            passed, text = False, (e.stdout or b"").decode(errors="replace") + f"\n(no end within {timeout:.0f} s)"
        return name, passed, time.monotonic() - began, text
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build").resolve()
    cores = sorted(os.sched_getaffinity(0))[: int(os.environ.get("QUARROW_LOAD_CORES", "2"))]
    copies = int(os.environ.get("QUARROW_LOAD_COPIES", "3"))
    budget = float(os.environ.get("QUARROW_LOAD_BUDGET", "180"))
    width = copies * len(cores)
    os.sched_setaffinity(0, cores)

    timed, costs, failed, commands = timed_tests(), read_costs(build), failed_before(build), ctest_commands(build)
    changed = tests_in(changed_files())
    named = re.compile(os.environ["QUARROW_LOAD_TESTS"]) if os.environ.get("QUARROW_LOAD_TESTS") else None
    candidates = []
    for name, (command, cwd, env, timeout) in commands.items():
        rank = timed.get(suite_and_test(name))
        if rank is None or name in failed or name.startswith(("Layers.", "Unity.", "Gates.")):
            continue
        # What the change touched, or what was asked for, comes first and whatever it costs.
        if (rank == 1 and suite_and_test(name) in changed) or (named and named.search(name)):
            rank = 0
        candidates.append((rank, costs.get(name, 1.0), name))
    chosen, planned = [], 0.0
    for rank, cost, name in sorted(candidates):
        estimate = (cost + START) * copies * SLOWDOWN / width
        if rank > 0 and planned + estimate > budget:
            continue
        chosen.append((cost, name))
        planned += estimate
    # The longest first, so none starts last.
    chosen.sort(reverse=True)
    print(f"load check: {len(chosen)} of {len(candidates)} timed tests, {copies} copies each at once, "
          f"{width} at a time on cores {','.join(map(str, cores))} (planned {planned:.0f} s)", flush=True)
    for cost, name in chosen:
        print(f"  {name} ({cost:.1f} s)")

    began = time.monotonic()
    moved = {}
    lanes = queue.Queue()
    started = [Lane() for _ in range(width)]
    for lane in started:
        lanes.put(lane)
    try:
        with ThreadPoolExecutor(max_workers=width) as pool:
            runs = []
            for cost, name in chosen:
                command, cwd, env, limit = commands[name]
                timeout = float(limit) if limit else max(120.0, 20 * cost)
                runs += [pool.submit(run_copy, lanes, name, command, cwd, env, timeout) for _ in range(copies)]
            for run in runs:
                name, passed, seconds, text = run.result()
                if not passed and name not in moved:
                    moved[name] = (seconds, text)
                    print(f"moved: {name} ({seconds:.1f} s)\n" + "\n".join(text.splitlines()[-40:]), flush=True)
    finally:
        for lane in started:
            lane.close()
    took = time.monotonic() - began
    if moved:
        print(f"load check: {len(moved)} verdicts moved under load ({took:.0f} s): " + ", ".join(sorted(moved)))
        return 1
    print(f"load check: every verdict held under load ({took:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
