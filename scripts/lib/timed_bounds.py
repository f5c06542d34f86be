#!/usr/bin/env python3
"""The bounds of timed verdicts in the tests.

A bound a duration is held under says what it separates: half of a named
limit (`half_of(limit)`, `halfOf(limit)`), the wait for what never comes when
the program is wrong (`kVerdictWait`, `verdictWait`), or a peer timed in the
same run (a name). A number written as the bound is a quiet machine's time:
it is refused.

  timed_bounds.py FILE...   prints each refused bound as FILE:LINE: TEXT;
                            exits 1 when there is one.
"""
import re
import sys

# C++: EXPECT_LT(value, bound) and its kin; the page's tests: expect(value).toBeLessThan(bound).
NATIVE_CHECK = re.compile(r"\b(?:EXPECT|ASSERT)_(?:LT|LE)\s*\(")
PAGE_CHECK = re.compile(r"\.toBeLessThan(?:OrEqual)?\s*\(")
# A duration written as a number: 10s, 1500ms, std::chrono::seconds(3), Millis(5000).
NATIVE_NUMBER = re.compile(
    r"(?<![\w.])\d[\d']*(?:\.\d+)?\s*(?:ns|us|ms|s|min|h)\b"
    r"|\b(?:nanoseconds|microseconds|milliseconds|seconds|minutes|hours|Millis)\s*[({]\s*\d"
)
PAGE_NUMBER = re.compile(r"^\s*[\d_]+(?:\.\d+)?\s*$")
# What a page test measures: a clock read or a name that says it is a duration.
PAGE_DURATION = re.compile(r"\b(?:Date\.now|performance\.now)\s*\(|\b\w*(?:took|elapsed|duration|ms|Ms|Time)\b")
HALF = re.compile(r"\b(?:half_of|halfOf)\s*\(")


def closing(text, open_at):
    """The index just past the parenthesis that closes the one at `open_at`."""
    depth = 0
    for i in range(open_at, len(text)):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                return i + 1
    return len(text)


def arguments(text, open_at):
    """The top-level arguments of the call whose parenthesis is at `open_at`."""
    out, depth, start = [], 0, open_at + 1
    for i in range(open_at, closing(text, open_at)):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                out.append(text[start:i])
        elif c == "," and depth == 1:
            out.append(text[start:i])
            start = i + 1
    return out


def without_halves(text):
    """The text with every half_of(...) taken out."""
    while True:
        m = HALF.search(text)
        if not m:
            return text
        open_at = text.index("(", m.start())
        text = text[: m.start()] + text[closing(text, open_at) :]


def strip_comments(text):
    """Comments blanked (their line breaks kept), so numbers in them count for nothing."""
    return re.sub(r"//[^\n]*|/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)


def refused(path, text):
    text = strip_comments(text)
    page = not path.endswith((".cpp", ".hpp"))
    found = []
    for m in (PAGE_CHECK if page else NATIVE_CHECK).finditer(text):
        open_at = text.index("(", m.end() - 1)
        args = arguments(text, open_at)
        if page:
            # expect(value) comes before the matcher.
            start = text.rfind("expect(", 0, m.start())
            value = text[start : m.start()] if start >= 0 else ""
            if not args or not PAGE_DURATION.search(value):
                continue
            bad = PAGE_NUMBER.match(without_halves(args[0])) is not None
        else:
            if len(args) < 2:
                continue
            bad = NATIVE_NUMBER.search(without_halves(args[1])) is not None
        if bad:
            line = text.count("\n", 0, m.start()) + 1
            found.append((line, " ".join(text[m.start() : closing(text, open_at)].split())))
    return found


def main(paths):
    status = 0
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line, call in refused(path, f.read()):
                print(f"{path}:{line}: {call}")
                status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
