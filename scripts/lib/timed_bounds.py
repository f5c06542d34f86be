#!/usr/bin/env python3
"""The bounds of timed verdicts in the tests.

A bound a duration is held under says what it separates: half of a named
limit (`half_of(limit)`, `halfOf(limit)`) or the wait for what never comes
when the program is wrong (`kVerdictWait`, `verdictWait`). A number written as
the bound is a quiet machine's time: it is refused. So is a duration held to
another one measured in the run (a peer timed beside it, a bound made of a
measured time, a ratio of two): the load falls on each at its own moment, and
a comparison of speeds is a benchmark's.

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


# A read of a clock, in either language.
CLOCK_READ = re.compile(r"\bnow\s*\(\s*\)|\bhrtime\b")
# A name bound to a value: `auto x = ...;`, `const x = ...;`, `auto [a, b] = ...;`, `x = ...;`.
BINDING = re.compile(
    r"(?:\b(?:auto|const|let|var)\s*&{0,2}\s*(?:\[(?P<many>[\w\s,]+)\]|(?P<one>\w+))"
    r"|(?<![\w.>:])(?P<again>[A-Za-z_]\w*))(?:\s*:\s*[\w<>\[\]|. ]+?)?\s*=(?![=>])"
)
NATIVE_COMPARE = re.compile(r"\b(?:EXPECT|ASSERT)_(?:LT|LE|GT|GE)\s*\(")
PAGE_COMPARE = re.compile(r"\.(?:toBeLessThan|toBeGreaterThan)(?:OrEqual)?\s*\(")


def statement_end(text, at):
    """The index of the `;` that ends the statement running from `at` (outside brackets)."""
    depth = 0
    for i in range(at, len(text)):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth < 0:
                return i
        elif c == ";" and depth == 0:
            return i
    return len(text)


def body_of(text, brace):
    """The text inside the braces opening at `brace`."""
    depth = 0
    for i in range(brace, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return text[brace + 1 : i]
    return text[brace + 1 :]


def returned(body):
    """What a function body returns: its return statements' expressions, joined."""
    return " ".join(body[m.end() : statement_end(body, m.end())] for m in re.finditer(r"\breturn\b", body))


LAMBDA = re.compile(r"\s*(?:\[[^\]]*\]\s*(?:\([^)]*\))?[^{;=]*\{|(?:async\s*)?(?:\([^)]*\)|\w+)\s*=>\s*\{?)")


def what_it_gives(value):
    """The part of a bound value that counts: a lambda's returns, else the whole value."""
    m = LAMBDA.match(value)
    if not m:
        return value
    if value[m.end() - 1] == "{":
        return returned(body_of(value, m.end() - 1))
    return value[m.end() :]


def measured_names(text):
    """Names whose value comes of a clock read: directly, through a lambda or function that gives
    one, or through another such name."""
    bindings = []
    for m in BINDING.finditer(text):
        names = m.group("many").split(",") if m.group("many") else [m.group("one") or m.group("again")]
        value = text[m.end() : statement_end(text, m.end())]
        bindings.append(([n.strip() for n in names if n.strip()], what_it_gives(value)))
    # A function of the file that gives a clock's time: `Ms elapsed(...) {`, `function took() {`.
    for m in re.finditer(r"\b(\w+)\s*\([^;{}()]*\)\s*(?:const\s*)?(?:->\s*[\w:<>]+\s*)?\{", text):
        bindings.append(([m.group(1)], returned(body_of(text, m.end() - 1))))
    measured = set()
    while True:
        known = name_pattern(measured)
        grown = {
            n
            for names, value in bindings
            if CLOCK_READ.search(value) or (known and known.search(value))
            for n in names
            if n not in measured and n not in KEYWORDS
        }
        if not grown:
            return measured
        measured |= grown


def name_pattern(names):
    """A use of one of `names` as a value of its own: not a member, not a namespace."""
    if not names:
        return None
    return re.compile(r"(?<![.:>\w])(?:" + "|".join(map(re.escape, sorted(names))) + r")\b(?!\s*::)")


KEYWORDS = {"if", "for", "while", "switch", "return", "catch", "expect", "const", "auto", "let"}


def mentions_measured(part, known):
    return bool(CLOCK_READ.search(part) or (known and known.search(part)))


def measured_pairs(path, text):
    """(line, call) of each verdict that holds one measured time to another, or a ratio of two."""
    text = strip_comments(text)
    page = not path.endswith((".cpp", ".hpp"))
    known = name_pattern(measured_names(text))
    found = []
    for m in (PAGE_COMPARE if page else NATIVE_COMPARE).finditer(text):
        open_at = text.index("(", m.end() - 1)
        args = arguments(text, open_at)
        if page:
            start = text.rfind("expect(", 0, m.start())
            if start < 0 or not args:
                continue
            value_args = arguments(text, start + len("expect"))
            sides = [value_args[0] if value_args else "", args[0]]
            begin = start
        else:
            if len(args) < 2:
                continue
            sides = args[:2]
            begin = m.start()
        ratio = any(
            all(mentions_measured(q, known) for q in side.split("/", 1)) for side in sides if "/" in side
        )
        if ratio or all(mentions_measured(side, known) for side in sides):
            line = text.count("\n", 0, begin) + 1
            found.append((line, " ".join(text[begin : closing(text, open_at)].split())))
    return found


def main(paths):
    status = 0
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
            for line, call in sorted(refused(path, text) + measured_pairs(path, text)):
                print(f"{path}:{line}: {call}")
                status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
