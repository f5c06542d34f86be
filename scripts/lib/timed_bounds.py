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

# A duration written as a number: 10s, 1500ms, std::chrono::seconds(3), Millis(5000).
NATIVE_NUMBER = re.compile(
    r"(?<![\w.])\d[\d']*(?:\.\d+)?\s*(?:ns|us|ms|s|min|h)\b"
    r"|\b(?:nanoseconds|microseconds|milliseconds|seconds|minutes|hours|Millis)\s*[({]\s*\d"
)
PAGE_NUMBER = re.compile(r"^\s*[\d_]+(?:\.\d+)?\s*$")
# What a page test measures: a clock read or a name that says it is a duration.
PAGE_DURATION = re.compile(r"\b(?:Date\.now|performance\.now)\s*\(|\b\w*(?:took|elapsed|duration|ms|Ms|Time)\b")
COUNT = re.compile(r"^\s*[\d']+[uUlLzZ]*\s*$")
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
    for begin, end, small, big in comparisons(text, page):
        if page:
            if not PAGE_DURATION.search(small):
                continue
            bad = PAGE_NUMBER.match(without_halves(big)) is not None
        else:
            # A count held above a number (`EXPECT_GE(trees(300ms), 4u)`) is no duration.
            if COUNT.match(small):
                continue
            bad = NATIVE_NUMBER.search(without_halves(big)) is not None
        if bad:
            line = text.count("\n", 0, begin) + 1
            found.append((line, " ".join(text[begin:end].split())))
    return found


NATIVE_COMPARE = re.compile(r"\b(?:EXPECT|ASSERT)_(?P<op>LT|LE|GT|GE|TRUE|FALSE)\s*\(")
PAGE_COMPARE = re.compile(
    r"(?P<not>\.not)?\.(?P<op>toBeLessThan|toBeGreaterThan|toBeTruthy|toBeFalsy|toBe)(?:OrEqual)?\s*\("
)
# A template's argument list, written with no space before it (`duration_cast<ms>`), unlike an operator.
TEMPLATE_ARGS = re.compile(r"(?<=\w)<[^<>()=;]*>")
# An ordering at the top of an expression: not a shift, an arrow or a stream.
ORDERING = re.compile(r"(?<![<>=!-])(<=|>=|<|>)(?![<>=])")


def split_top(text, separator):
    """`text` cut at each `separator` outside brackets."""
    out, depth, start = [], 0, 0
    for m in re.finditer(r"[([{]|[)\]}]|" + separator, text):
        c = m.group(0)
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0:
            out.append(text[start : m.start()])
            start = m.end()
    out.append(text[start:])
    return out


def orderings(condition, holds):
    """(smaller, larger) of each ordering a condition claims, when it `holds` or when it fails:
    `a < b`, `b > a`, `!(a >= b)`, each side of `&&` and `||`."""
    pairs = []
    for part in split_top(TEMPLATE_ARGS.sub("", condition), r"&&|\|\|"):
        part = part.strip()
        sense = holds
        while part.startswith("!") and not part.startswith("!="):
            sense, part = not sense, part[1:].strip()
        if part.startswith("(") and part.endswith(")") and closing(part, 0) == len(part):
            pairs += orderings(part[1:-1], sense)
            continue
        sides = split_top(part, ORDERING.pattern)
        if len(sides) != 2:
            continue
        op = ORDERING.search(part[len(sides[0]) :]).group(1)
        left, right = sides[0].strip(), sides[1].strip()
        # `a < b` holding, or `a > b` failing, claims that a is the smaller.
        pairs.append((left, right) if (op.startswith("<")) == sense else (right, left))
    return pairs


def comparisons(text, page):
    """(begin, end, smaller, larger) of each verdict that orders two values: EXPECT_LT(a, b),
    EXPECT_TRUE(a < b), expect(a).toBeLessThan(b), expect(a < b).toBe(true) and their kin."""
    out = []
    for m in (PAGE_COMPARE if page else NATIVE_COMPARE).finditer(text):
        open_at = text.index("(", m.end() - 1)
        end = closing(text, open_at)
        args = arguments(text, open_at)
        op = m.group("op")
        if page:
            start = text.rfind("expect(", 0, m.start())
            if start < 0:
                continue
            value_args = arguments(text, start + len("expect"))
            # The expect(...) this matcher belongs to ends where the matcher begins.
            if not value_args or closing(text, start + len("expect")) > m.start():
                continue
            value, begin = value_args[0], start
            if op in ("toBeLessThan", "toBeGreaterThan"):
                if not args:
                    continue
                pair = (value, args[0]) if op == "toBeLessThan" else (args[0], value)
                out.append((begin, end, *(pair if not m.group("not") else pair[::-1])))
                continue
            if op == "toBe":
                if not args or args[0].strip() not in ("true", "false"):
                    continue
                holds = args[0].strip() == "true"
            else:
                holds = op == "toBeTruthy"
            holds = holds != bool(m.group("not"))
            out += [(begin, end, a, b) for a, b in orderings(value, holds)]
        elif op in ("TRUE", "FALSE"):
            if args:
                out += [(m.start(), end, a, b) for a, b in orderings(args[0], op == "TRUE")]
        elif len(args) >= 2:
            out.append((m.start(), end, *(args[:2] if op in ("LT", "LE") else args[1::-1])))
    return out


# A read of a clock, in either language.
CLOCK_READ = re.compile(r"\bnow\s*\(\s*\)|\bhrtime\b")
# A name bound to a value: `auto x = ...;`, `const x = ...;`, `auto [a, b] = ...;`, `x = ...;`.
BINDING = re.compile(
    r"(?:\b(?:auto|const|let|var)\s*&{0,2}\s*(?:\[(?P<many>[\w\s,]+)\]|(?P<one>\w+))"
    r"|(?<![\w.>:])(?P<again>[A-Za-z_]\w*))(?:\s*:\s*[\w<>\[\]|. ]+?)?\s*=(?![=>])"
)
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
    for begin, end, small, big in comparisons(text, page):
        sides = [small, big]
        ratio = any(
            all(mentions_measured(q, known) for q in side.split("/", 1)) for side in sides if "/" in side
        )
        if ratio or all(mentions_measured(side, known) for side in sides):
            line = text.count("\n", 0, begin) + 1
            found.append((line, " ".join(text[begin:end].split())))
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
