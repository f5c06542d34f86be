"""A source file seen as the gates read it: its code with comments and the
insides of its string literals blanked, and those literals and comments
apart. A gate that looks for a call then never finds it in a comment, and a
gate that reads a message reads the literal, not the lines around it.

Blanking keeps every offset and line break, so a hit in any view names the
line it stands on.
"""
import re

# Where a C++ raw string starts: R"delim( ... )delim", with an optional prefix.
_RAW = re.compile(r'(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(')
_C_START = re.compile(r"""/|"|'|(?<![\w])(?:u8|u|U|L)?R(?=")""")
_JS_START = re.compile(r"""/|"|'|`""")
_PY_STRING = re.compile(r"""(?i)(?<![\w])([rbuf]{0,2})('''|\"\"\"|'|")""")


def _blank(text):
    return re.sub(r"[^\n]", " ", text)


class SourceText:
    """`code`: comments blanked and string contents blanked between their quotes.
    `strings`: (offset of the content, content) for each literal.
    `comments`: (offset, text) for each comment."""

    def __init__(self, path, text):
        self.path = path
        self.text = text
        self._lexed = None
        self._line_starts = [0] + [m.end() for m in re.finditer("\n", text)]

    def _lex(self):
        # Lexed on first use: most files meet only the rules that read their text.
        if self._lexed is None:
            self._strings, self._comments = [], []
            path, text = self.path, self.text
            if path.endswith(".py"):
                self._lexed = self._lex_python(text)
            elif path.endswith((".cpp", ".hpp", ".h", ".cc", ".ts", ".tsx", ".js", ".mjs")):
                self._lexed = self._lex_c_like(text, js=path.endswith((".ts", ".tsx", ".js", ".mjs")))
            else:
                self._lexed = text
        return self._lexed

    @property
    def code(self):
        return self._lex()

    @property
    def strings(self):
        self._lex()
        return self._strings

    @property
    def comments(self):
        self._lex()
        return self._comments

    def line_of(self, offset):
        """The 1-based line of `offset`."""
        lo, hi = 0, len(self._line_starts)
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if self._line_starts[mid] <= offset:
                lo = mid
            else:
                hi = mid
        return lo + 1

    def line_text(self, line):
        start = self._line_starts[line - 1]
        end = self.text.find("\n", start)
        return self.text[start : end if end >= 0 else len(self.text)]

    def strings_in(self, start, end):
        """The literals whose contents start between `start` and `end`."""
        return [s for at, s in self.strings if start <= at < end]

    def _lex_c_like(self, text, js):
        out = []
        i, n = 0, len(text)
        interesting = _JS_START if js else _C_START
        while i < n:
            m = interesting.search(text, i)
            if not m:
                out.append(text[i:])
                break
            out.append(text[i : m.start()])
            i = m.start()
            c = text[i]
            if text.startswith("//", i):
                end = text.find("\n", i)
                end = n if end < 0 else end
                self._comments.append((i, text[i:end]))
                out.append(_blank(text[i:end]))
                i = end
            elif text.startswith("/*", i):
                end = text.find("*/", i + 2)
                end = n if end < 0 else end + 2
                self._comments.append((i, text[i:end]))
                out.append(_blank(text[i:end]))
                i = end
            elif c == "/":
                out.append(c)
                i += 1
            elif not js and c not in "\"'" :
                # A raw string's prefix, or a name that only starts like one.
                raw = _RAW.match(text, i)
                if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
                    close = ")" + raw.group(1) + '"'
                    body = raw.end()
                    end = text.find(close, body)
                    end = n if end < 0 else end
                    self._strings.append((body, text[body:end]))
                    out.append(text[i:body] + _blank(text[body:end]) + text[end : end + len(close)])
                    i = end + len(close)
                else:
                    out.append(c)
                    i += 1
            elif c == "'" and not js and self._digit_separator(text, i):
                out.append(c)
                i += 1
            else:
                end = self._literal_end(text, i, c)
                self._strings.append((i + 1, text[i + 1 : end - 1]))
                out.append(c + _blank(text[i + 1 : end - 1]) + text[end - 1 : end])
                i = end
        return "".join(out)

    @staticmethod
    def _digit_separator(text, i):
        # 1'000'000: a quote between digits of a number is no character literal.
        return i > 0 and text[i - 1].isalnum() and i + 1 < len(text) and text[i + 1].isalnum()

    @staticmethod
    def _literal_end(text, i, quote):
        j = i + 1
        while j < len(text):
            if text[j] == "\\":
                j += 2
                continue
            if text[j] == quote:
                return j + 1
            if text[j] == "\n" and quote != "`":
                return j
            j += 1
        return len(text)

    def _lex_python(self, text):
        out = []
        i, n = 0, len(text)
        while i < n:
            c = text[i]
            if c == "#":
                end = text.find("\n", i)
                end = n if end < 0 else end
                self._comments.append((i, text[i:end]))
                out.append(_blank(text[i:end]))
                i = end
                continue
            m = _PY_STRING.match(text, i) if (c in "'\"" or c.isalpha()) else None
            if m and (c in "'\"" or m.group(1)):
                quote = m.group(2)
                body = m.end()
                raw = "r" in m.group(1).lower()
                j = body
                while j < n and not text.startswith(quote, j):
                    if text[j] == "\\" and not raw:
                        j += 1
                    elif text[j] == "\n" and len(quote) == 1:
                        break
                    j += 1
                self._strings.append((body, text[body:j]))
                out.append(text[i:body] + _blank(text[body:j]) + text[j : j + len(quote)])
                i = j + len(quote)
                continue
            if c.isalnum() or c == "_":
                m2 = re.compile(r"\w+").match(text, i)
                out.append(m2.group(0))
                i = m2.end()
                continue
            out.append(c)
            i += 1
        return "".join(out)
