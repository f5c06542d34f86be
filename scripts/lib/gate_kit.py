"""The kinds of rule the source gates are made of, and the run of a table of them.

A rule names the section of STRUCTURE.md ("Gates") that explains it, the files
it reads, the files it lets be (each with the reason, as data), what it
refuses and the message that says what to do instead. It carries the code it
must refuse and the code it must let pass, which its test runs
(app/tests/check_gates_test.py).
"""
import re
import subprocess
from dataclasses import dataclass, field

from source_text import SourceText


def glob_regex(pattern):
    """A path glob as a regex: `**/` any folders, `*` within a name, `{a,b}` either."""
    out, i = [], 0
    while i < len(pattern):
        c = pattern[i]
        if pattern.startswith("**/", i):
            out.append("(?:.*/)?")
            i += 3
            continue
        if pattern.startswith("**", i):
            out.append(".*")
            i += 2
            continue
        if c == "*":
            out.append("[^/]*")
        elif c == "?":
            out.append("[^/]")
        elif c == "{":
            end = pattern.index("}", i)
            out.append("(?:" + "|".join(re.escape(p) for p in pattern[i + 1 : end].split(",")) + ")")
            i = end + 1
            continue
        else:
            out.append(re.escape(c))
        i += 1
    return re.compile("".join(out) + r"\Z")


@dataclass
class Hit:
    line: int
    text: str


@dataclass
class Rule:
    """What every rule has. `files` and `exempt` are globs; `exempt` maps each to why."""

    section: str
    message: str
    files: list
    refuses: list
    passes: list
    exempt: dict = field(default_factory=dict)

    def __post_init__(self):
        self._files = [glob_regex(g) for g in self.files]
        self._exempt = [glob_regex(g) for g in self.exempt]

    def reads(self, path):
        return any(g.match(path) for g in self._files) and not any(g.match(path) for g in self._exempt)

    def hits(self, src):
        raise NotImplementedError

    def per_file(self):
        """Whether the message names the file (printed once per file) or follows all hits."""
        return "{path}" in self.message


def view(src, name):
    """`code`: comments and string contents blanked; `text`: as written; `nocomments`:
    comments blanked, literals kept; `strings`: only the literals' contents."""
    if name == "code":
        return src.code
    if name == "text":
        return src.text
    chars = list(src.text)
    for at, comment in src.comments:
        for i in range(at, at + len(comment)):
            if chars[i] != "\n":
                chars[i] = " "
    if name == "nocomments":
        return "".join(chars)
    assert name == "strings"
    kept = [" " if c != "\n" else c for c in src.text]
    for at, s in src.strings:
        kept[at : at + len(s)] = s
    return "".join(kept)


def _hit(src, offset):
    line = src.line_of(offset)
    return Hit(line, src.line_text(line))


def matches(src, pattern, within="code", unless_line=""):
    """A hit for each line where `pattern` matches the view, but lines that match `unless_line`."""
    found, seen = [], set()
    for m in re.finditer(pattern, view(src, within), re.M):
        hit = _hit(src, m.start())
        if hit.line in seen or (unless_line and re.search(unless_line, hit.text)):
            continue
        seen.add(hit.line)
        found.append(hit)
    return found


@dataclass
class Forbid(Rule):
    """Refuses every match of `pattern` in the chosen view of a file."""

    pattern: str = ""
    within: str = "code"
    unless_line: str = ""

    def hits(self, src):
        return matches(src, self.pattern, self.within, self.unless_line)


@dataclass
class Needs(Rule):
    """A file that matches `when` must also match `needs` (both in the code)."""

    when: str = ""
    needs: str = ""
    within: str = "code"

    def hits(self, src):
        text = view(src, self.within)
        m = re.search(self.when, text, re.M)
        if m and not re.search(self.needs, text, re.M):
            return [_hit(src, m.start())]
        return []


@dataclass
class Apart(Rule):
    """A file that matches `one` must not also match `other`: the hits are `other`'s."""

    one: str = ""
    other: str = ""

    def hits(self, src):
        if not re.search(self.one, src.code, re.M):
            return []
        return matches(src, self.other)


@dataclass
class SameCount(Rule):
    """A file holds as many matches of `each` as of `with_`."""

    each: str = ""
    with_: str = ""
    counted: str = "{each} of one, {with_} of the other"

    def hits(self, src):
        a = len(re.findall(self.each, src.code))
        b = len(re.findall(self.with_, src.code))
        return [] if a == b else [Hit(1, " " + self.counted.format(each=a, with_=b))]


@dataclass
class BodyNeeds(Rule):
    """The body of the function whose definition matches `function` matches `needs`."""

    function: str = ""
    needs: str = ""

    def hits(self, src):
        m = re.search(self.function, src.code, re.M)
        if not m:
            return [Hit(1, f"no definition matching {self.function!r}")]
        open_at = src.code.index("{", m.end())
        body = src.code[open_at : _closing(src.code, open_at, "{", "}")]
        return [] if re.search(self.needs, body) else [_hit(src, m.start())]


@dataclass
class Check(Rule):
    """A rule whose test is a function of the source: `test(src)` gives its hits."""

    test: object = None

    def hits(self, src):
        return self.test(src)


def _closing(text, open_at, opening, closing):
    depth = 0
    for i in range(open_at, len(text)):
        if text[i] == opening:
            depth += 1
        elif text[i] == closing:
            depth -= 1
            if depth == 0:
                return i + 1
    return len(text)


def call_spans(src, name):
    """(start, end) of each call of `name` in the code: from its name to its closing parenthesis."""
    for m in re.finditer(r"\b" + name + r"\s*\(", src.code):
        open_at = m.end() - 1
        yield m.start(), _closing(src.code, open_at, "(", ")")


def listed_files(root):
    """Tracked and new files, without what git ignores."""
    out = subprocess.run(
        ["git", "ls-files", "--cached", "--others", "--exclude-standard"],
        cwd=root,
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    return [p for p in out.splitlines() if p]


def see(section):
    return f'  (see STRUCTURE.md, "Gates", "{section}")'


def run_table(rules, files, read, out):
    """Runs every rule over `files` (read(path) gives a file's text); returns whether all passed.
    An exemption that names no listed file fails too: it would let a new file of that name pass."""
    sources = {}

    def source(path):
        if path not in sources:
            sources[path] = SourceText(path, read(path))
        return sources[path]

    ok = True
    section = None
    for rule in rules:
        if rule.section != section:
            section = rule.section
            out(f"== {section}")
        refused = False
        for glob, pattern in zip(rule.exempt, rule._exempt):
            if not any(pattern.match(p) for p in files):
                out(f"  the exemption {glob} ({rule.exempt[glob]}) names no file: remove it")
                refused = True
        for path in files:
            if not rule.reads(path):
                continue
            hits = rule.hits(source(path))
            for hit in hits:
                out(f"{path}:{hit.line}:{hit.text}")
            if hits and rule.per_file():
                out("  " + rule.message.format(path=path))
            refused = refused or bool(hits)
        if refused:
            if not rule.per_file():
                out("  " + rule.message)
            out(see(rule.section))
            ok = False
    return ok
