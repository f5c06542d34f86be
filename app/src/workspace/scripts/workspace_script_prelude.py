# Shared first lines of the workspace scripts (the working directory is the
# workspace); for the item scripts, argument 1 is the item's path.
import os
import sys

OUTSIDE = "Requested path is outside the workspace root."


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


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


def argument(index):
    return from_page(sys.argv[index]) if len(sys.argv) > index else ""


def contained(root, path):
    try:
        return os.path.commonpath([root, path]) == root
    except ValueError:
        return False


def file_target():
    # The path as sent, normalised by text; a link in it may still lead out.
    root = os.getcwd()
    target = os.path.normpath(os.path.join(root, argument(1)))
    if not contained(root, target) or not contained(os.path.realpath(root), os.path.realpath(target)):
        fail(OUTSIDE)
    return target


def item_target(resolve_last):
    # Trimmed, outer "/" dropped ("\" is a character of a name); links
    # resolved, the last segment only when `resolve_last`.
    root = os.path.realpath(os.getcwd())
    relative = argument(1).strip().strip("/")
    if not relative:
        fail("Path cannot be empty.")
    joined = os.path.join(root, relative)
    if resolve_last:
        target = os.path.realpath(joined)
    else:
        lexical = os.path.normpath(joined)
        target = os.path.join(os.path.realpath(os.path.dirname(lexical)), os.path.basename(lexical))
    if not contained(root, target):
        fail(OUTSIDE)
    return root, target
