#!/usr/bin/env python3
"""Workspace commands timed inside one running `quarrow-invoke --session`, from
writing the command to reading the whole answer line, against the peer program
started for each run, in turns (so a change of the machine's load falls on
both); the ratio of the medians is printed per pair.

  app/bench/workspace_session.py build/bin/quarrow-invoke [--rounds 7] [--only NAME] [--system-tree DIR]

Trees, made in a temporary folder and removed at the end:
- system: the regular files of /usr/share copied until there are 76,000 of
  them (from the start again in a second folder when there are fewer), about
  1.3 GB of mostly documentation and data;
- source: 20,000 generated source files of about 8 KB;
- flat: one folder of 100,000 empty files.
Text search races rg over the same files (hidden ones too, the folders the
search passes over by name left out, files over 1 MiB skipped); the file
index races `rg --files` and the folder listing `ls -f`. The per-file counts
of both searches are compared before anything is timed and the number of
files where they differ is printed.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SYSTEM_FILES = 76000
SOURCE_FILES = 20000
FLAT_FILES = 100000
# The folder names the workspace walks pass over (workspace_paths.cpp).
SKIPPED = [".git", ".vs", ".idea", ".vscode", ".next", ".turbo", "node_modules", "target", "dist", "build",
           "binaries", "deriveddatacache", "intermediate", "saved"]
ANSWER_ID = re.compile(rb'^\{"id":(\d+),')
# A refusal names its id after its reason.
REFUSAL = re.compile(rb'^\{"error":')


def copy_system_tree(root):
    copied = 0
    for round_ in range(2):
        dest = os.path.join(root, "again") if round_ else root
        for folder, dirs, files in os.walk("/usr/share"):
            dirs[:] = sorted(d for d in dirs if d.lower() not in SKIPPED)
            rel = os.path.relpath(folder, "/usr/share")
            for name in sorted(files):
                src = os.path.join(folder, name)
                if os.path.islink(src) or not os.path.isfile(src):
                    continue
                target = os.path.join(dest, rel, name)
                try:
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    shutil.copyfile(src, target)
                except OSError:
                    continue
                copied += 1
                if copied >= SYSTEM_FILES:
                    return copied
    return copied


def source_text(i):
    lines = []
    for line in range(100):
        lines.append("    const value%d = compute(%d, %d); // ordinary text line %d\n" % (line, i, line * 7,
                                                                                        (i + line) % 1000))
        if line == 40 and i % 53 == 0:
            lines.append("    // quarrowNeedle marks this file\n")
        if line == 80 and i % 97 == 0:
            lines.append('    token = "needle%dx";\n' % (100 + i % 900))
    return "".join(lines)


def make_source_tree(root):
    for i in range(SOURCE_FILES):
        folder = os.path.join(root, "app%d" % (i // 1000), "pkg%d" % (i // 40 % 25))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "file%d.ts" % (i % 40)), "w") as f:
            f.write(source_text(i))


def make_flat_tree(root):
    for i in range(FLAT_FILES):
        open(os.path.join(root, "entry-%06d.txt" % i), "w").close()


class Session:
    """quarrow-invoke --session over a private data folder, HOME and XDG_DATA_HOME."""

    def __init__(self, program, top):
        env = dict(os.environ)
        for key in ("data", "home", "share"):
            os.makedirs(os.path.join(top, key), exist_ok=True)
        env.update(QUARROW_DATA_DIR=os.path.join(top, "data"), HOME=os.path.join(top, "home"),
                   XDG_DATA_HOME=os.path.join(top, "share"))
        self.proc = subprocess.Popen([os.path.abspath(program), "--session"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env, cwd=top, bufsize=1 << 20)
        self.next_id = 0

    def call(self, cmd, args):
        """The answer line of one command (events printed meanwhile are passed over)."""
        self.next_id += 1
        want = self.next_id
        self.proc.stdin.write(json.dumps({"id": want, "cmd": cmd, "args": args}).encode() + b"\n")
        self.proc.stdin.flush()
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("quarrow-invoke ended")
            found = ANSWER_ID.match(line)
            if found and int(found.group(1)) == want:
                return line
            if REFUSAL.match(line) and json.loads(line).get("id") == want:
                raise RuntimeError("%s refused: %s" % (cmd, line[:300].decode(errors="replace")))

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def result_of(line):
    answer = json.loads(line)
    if "result" not in answer:
        raise RuntimeError("command failed: %s" % line[:300])
    return answer["result"]


def rg_search_args(query, caseless, regex, word):
    args = ["rg", "--hidden", "--no-ignore", "--max-filesize", "1M", "--count-matches"]
    for name in SKIPPED:
        args += ["-g", "!" + name + "/"]
    if caseless:
        args.append("-i")
    if not regex:
        args.append("-F")
    if word:
        args.append("-w")
    return args + ["-e", query]


def rg_files_args():
    args = ["rg", "--files", "--hidden", "--no-ignore"]
    for name in SKIPPED:
        args += ["-g", "!" + name + "/"]
    return args


def run_peer(args, cwd):
    ran = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if ran.returncode not in (0, 1):
        raise RuntimeError("%s failed" % args[0])
    return ran.stdout


def timed(run):
    start = time.perf_counter()
    out = run()
    return (time.perf_counter() - start) * 1000, out


def race(name, peer_name, subject, peer, rounds):
    subject_ms, peer_ms = [], []
    for round_ in range(rounds + 1):
        s, _ = timed(subject)
        p, _ = timed(peer)
        if round_:
            subject_ms.append(s)
            peer_ms.append(p)
    a, b = statistics.median(subject_ms), statistics.median(peer_ms)
    print("ratio %s / %s: %.3f (%.2f ms / %.2f ms, medians of %d)" % (name, peer_name, a / b, a, b, rounds),
          flush=True)


QUERIES = [
    ("Literal", "Torvalds", False, False, False),
    ("CaselessLiteral", "torvalds", True, False, False),
    ("Regex", "[0-9]{4}-[0-9]{2}-[0-9]{2}T", False, True, False),
    ("WholeWord", "libpng", False, False, True),
    ("SourceLiteral", "quarrowNeedle", False, False, False),
    ("SourceRegex", "needle[0-9]{3}x", False, True, False),
]


def counts_differ(session, root, query, caseless, regex, word):
    ours = result_of(session.call("search_workspace_text", {
        "projectRoot": root, "query": query, "caseSensitive": not caseless, "wholeWord": word, "isRegex": regex}))
    mine = {f["path"]: f["matchCount"] for f in ours["files"]}
    theirs = {}
    for line in run_peer(rg_search_args(query, caseless, regex, word), root).decode(errors="replace").splitlines():
        path, _, count = line.rpartition(":")
        theirs[path] = int(count)
    differ = sum(1 for p in set(mine) | set(theirs) if mine.get(p) != theirs.get(p))
    return differ, sum(theirs.values()), ours.get("limitHit", False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--only", default="")
    parser.add_argument("--system-tree", help="a copy made before (by copy_system_tree), searched in place")
    options = parser.parse_args()
    if not shutil.which("rg"):
        print("bench needs rg on PATH", file=sys.stderr)
        return 1
    top = tempfile.mkdtemp(prefix="quarrow-bench-session-")
    try:
        trees = {name: os.path.join(top, name) for name in ("system", "source", "flat")}
        for path in trees.values():
            os.makedirs(path)
        if options.system_tree:
            trees["system"] = options.system_tree
        else:
            print("system tree: %d files" % copy_system_tree(trees["system"]), flush=True)
        make_source_tree(trees["source"])
        make_flat_tree(trees["flat"])
        session = Session(options.program, os.path.join(top, "session"))
        try:
            for name, query, caseless, regex, word in QUERIES:
                if options.only not in name:
                    continue
                root = trees["source" if name.startswith("Source") else "system"]
                differ, total, limit_hit = counts_differ(session, root, query, caseless, regex, word)
                print("%s: %d matches, %d files counted otherwise by rg%s" %
                      (name, total, differ, ", the match limit hit" if limit_hit else ""), flush=True)
                args = {"projectRoot": root, "query": query, "caseSensitive": not caseless, "wholeWord": word,
                        "isRegex": regex}
                race("Search" + name, "Ripgrep" + name, lambda: session.call("search_workspace_text", args),
                     lambda: run_peer(rg_search_args(query, caseless, regex, word), root), options.rounds)
            for tree in ("system", "source", "flat"):
                name = "FileIndex" + tree.capitalize()
                if options.only not in name:
                    continue
                root = trees[tree]
                race(name, "RgFiles" + tree.capitalize(),
                     lambda: session.call("get_workspace_file_index", {"projectRoot": root}),
                     lambda: run_peer(rg_files_args(), root), options.rounds)
            if options.only in "ListFlat":
                root = trees["flat"]
                race("ListFlat", "LsF", lambda: session.call("list_workspace_entries", {"projectRoot": root}),
                     lambda: run_peer(["ls", "-f"], root), options.rounds)
        finally:
            session.close()
    finally:
        shutil.rmtree(top, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
