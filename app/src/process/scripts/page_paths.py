# The first lines of every python helper run on a workspace target: the page's
# form of file names. Names are bytes (os and subprocess give undecodable ones
# as surrogate escapes), the page carries valid UTF-8; the native side writes
# and reads the same form (platform/path_text.hpp).


def as_text(name):
    # The page's form of a name: a byte that is not UTF-8 becomes U+FFFD and a
    # tag character (U+E0000 + byte - 0x80) that carries it; a U+FFFD of the
    # name itself is followed by U+E0080. The native side writes the same.
    out = []
    for ch in name.encode("utf-8", "surrogateescape").decode("utf-8", "surrogateescape"):
        code = ord(ch)
        if 0xDC80 <= code <= 0xDCFF:
            out.append("\ufffd" + chr(0xE0000 + code - 0xDC80))
        elif code == 0xFFFD:
            out.append("\ufffd\U000E0080")
        else:
            out.append(ch)
    return "".join(out)


def from_page(text):
    # The name a path in the page's form stands for, undecodable bytes as
    # surrogate escapes, as os takes them.
    out = []
    i = 0
    while i < len(text):
        tag = ord(text[i + 1]) if text[i] == "\ufffd" and i + 1 < len(text) else 0
        if 0xE0000 <= tag <= 0xE0080:
            out.append("\ufffd" if tag == 0xE0080 else chr(0xDC80 + tag - 0xE0000))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)
