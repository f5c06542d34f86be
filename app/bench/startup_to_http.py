#!/usr/bin/env python3
"""Start-up cost of `quarrow --headless`: from the start of the process to the
first HTTP 200 of its page, against `python3 -m http.server` serving an empty
folder, both started and polled the same way; then the idle memory of Quarrow.

  app/bench/startup_to_http.py build/bin/quarrow [--runs 20] [--idle-seconds 10]

Each Quarrow run gets a new, empty data folder, HOME and XDG_DATA_HOME.
"""

import argparse
import http.client
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ADDRESS = re.compile(rb"http://(127\.[0-9.]+):(\d+)")


def wait_for_200(proc, deadline=30.0):
    """Reads the address the server prints, then asks for / until it answers 200."""
    line = proc.stdout.readline()
    match = ADDRESS.search(line)
    if not match:
        raise RuntimeError("no address in %r" % line)
    host, port = match.group(1).decode(), int(match.group(2))
    until = time.monotonic() + deadline
    while time.monotonic() < until:
        try:
            conn = http.client.HTTPConnection(host, port, timeout=2)
            conn.request("GET", "/")
            status = conn.getresponse().status
            conn.close()
            if status == 200:
                return
        except OSError:
            time.sleep(0.001)
    raise RuntimeError("no HTTP 200 from %s:%d" % (host, port))


def timed_start(argv, env):
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        wait_for_200(proc)
        return time.monotonic() - start, proc
    except Exception:
        proc.kill()
        proc.wait()
        raise


def stop(proc):
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def quarrow_env(root):
    env = dict(os.environ)
    for name in ("home", "xdg", "data"):
        os.makedirs(os.path.join(root, name), exist_ok=True)
    env.update(HOME=os.path.join(root, "home"), XDG_DATA_HOME=os.path.join(root, "xdg"),
               QUARROW_DATA_DIR=os.path.join(root, "data"))
    return env


def status_field(pid, name):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split()[1]
    return "?"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quarrow")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--idle-seconds", type=float, default=10)
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="quarrow-bench-")
    try:
        empty = os.path.join(scratch, "empty")
        os.mkdir(empty)
        peer_argv = [sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "-d", empty]
        subject, peer = [], []
        for i in range(args.runs):
            # Alternating runs share whatever the machine is doing meanwhile.
            seconds, proc = timed_start([args.quarrow, "--headless"], quarrow_env(os.path.join(scratch, "q%d" % i)))
            stop(proc)
            subject.append(seconds)
            seconds, proc = timed_start(peer_argv, dict(os.environ))
            stop(proc)
            peer.append(seconds)

        q, p = statistics.median(subject), statistics.median(peer)
        print("start to HTTP 200, median of %d: quarrow --headless %.1f ms, python3 -m http.server %.1f ms"
              % (args.runs, q * 1000, p * 1000))
        print("ratio quarrow --headless / python3 -m http.server: %.3f (goal <= 1.0)" % (q / p))

        _, proc = timed_start([args.quarrow, "--headless"], quarrow_env(os.path.join(scratch, "idle")))
        time.sleep(args.idle_seconds)
        rss_kb = int(status_field(proc.pid, "VmRSS"))
        threads = status_field(proc.pid, "Threads")
        stop(proc)
        print("idle after %g s: RSS %.1f MB, %s threads (goal <= 40 MB)"
              % (args.idle_seconds, rss_kb / 1024, threads))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
