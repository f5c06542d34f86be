#!/usr/bin/env python3
"""Every rule of scripts/lib/gate_table.py against the code it carries: each breach it
names is refused, each line it names is let through, and it names a section of
STRUCTURE.md that exists. A case filed under a path the rule does not read would pass
for the wrong reason, so a breach must stand in a file the rule reads.
  python3 check_gates_test.py <repo>
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "scripts", "lib"))
from gate_kit import run_table  # noqa: E402
from gate_table import TABLE  # noqa: E402
from source_text import SourceText  # noqa: E402


def sections(root):
    with open(os.path.join(root, "STRUCTURE.md"), encoding="utf-8") as f:
        text = f.read()
    gates = text[text.index("\n## Gates") :]
    return set(re.findall(r"^### (.+)$", gates, re.M))


def main(root):
    failures = []
    known = sections(root)
    for n, rule in enumerate(TABLE):
        name = f"rule {n} ({rule.section}: {rule.message[:60]})"
        if rule.section not in known:
            failures.append(f"{name}: STRUCTURE.md has no section \"{rule.section}\" under Gates")
        if not rule.refuses or not rule.passes:
            failures.append(f"{name}: carries no breach it refuses or no line it lets through")
        for path, text in rule.refuses:
            if not rule.reads(path):
                failures.append(f"{name}: its breach in {path} stands in a file it does not read")
            elif not rule.hits(SourceText(path, text)):
                failures.append(f"{name}: lets this breach through ({path}):\n{text}")
        for path, text in rule.passes:
            if rule.reads(path) and rule.hits(SourceText(path, text)):
                failures.append(f"{name}: refuses this line ({path}):\n{text}")

    # The run itself: a stale exemption fails, and a breach is printed with its file, its
    # line, the rule's message and its section.
    files = {"app/src/turns/stop.cpp": "int a;\nvoid f() { ::kill(1, 9); }\n"}
    printed = []
    if run_table(TABLE[:1], list(files), files.get, printed.append):
        failures.append("the table passed a file that signals by id")
    shown = "\n".join(printed)
    for want in ("app/src/turns/stop.cpp:2:", TABLE[0].message, '"Gates", "signals"', "names no file"):
        if want not in shown:
            failures.append(f"the run's report lacks {want!r}:\n{shown}")

    for failure in failures:
        print(failure)
    print(f"{len(TABLE)} rules, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
