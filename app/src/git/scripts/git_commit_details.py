# The details of one commit of the current folder on an SSH host, as JSON.
# Arguments: the commit, the line limit of each file's patch. The commit is
# resolved to its id first, so no page value reaches git as an option. Names
# are kept as git gives them (blanks and "\\" included) and go out in the
# page's form (as_text).
import json
import sys

import subprocess

FORMAT = "--format=%H%x1f%s%x1f%B%x1f%an%x1f%ae%x1f%cn%x1f%ce%x1f%at%x1f%ct%x1f%P"
# A file's patch over either bound is too large to show, as on this machine;
# the whole patch is read no further than WHOLE_LIMIT.
TEXT_LIMIT = 2 << 20
LINE_LIMIT = 50000
WHOLE_LIMIT = 16 << 20
IMAGES = (".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".tif", ".tiff", ".svg")
# A merge's files, counts and patches are those of its diff against its first
# parent, as on this machine; other commits are not changed by it.
FIRST_PARENT = "--diff-merges=first-parent"



# Unicode White_Space only: str.strip() would also take the separators 0x1C-0x1F.
WHITE_SPACE = "\t\n\x0b\x0c\r \x85\xa0\u1680" + "".join(chr(c) for c in range(0x2000, 0x200B)) + \
    "\u2028\u2029\u202f\u205f\u3000"


def trim(text):
    return text.strip(WHITE_SPACE)

def run(*args, paths=False):
    # A listing of names keeps their bytes (as surrogate escapes); other text is lossy.
    done = subprocess.run(["git", *read_only(list(args))], stdin=subprocess.DEVNULL, capture_output=True)
    out = done.stdout.decode("utf-8", "surrogateescape" if paths else "replace")
    return done.returncode, out, done.stderr.decode("utf-8", "replace")


def required(*args):
    code, out, err = run(*args)
    if code != 0:
        sys.stderr.write((trim(err) or trim(out) or "git command failed") + "\n")
        sys.exit(1)
    return out


def optional(*args, paths=False):
    return run(*args, paths=paths)[1]


def bounded_patch(commit):
    # The commit's whole patch, read up to WHOLE_LIMIT: past it git is ended
    # and what came is kept, cut.
    args = ["git", *read_only(["show", "--format=", "-M", "--root", "--binary", "--no-color", FIRST_PARENT,
                               commit])]
    try:
        child = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
    except OSError:
        return "", False
    data = bytearray()
    cut = False
    while True:
        piece = child.stdout.read(65536)
        if not piece:
            break
        if len(data) + len(piece) > WHOLE_LIMIT:
            data += piece[:WHOLE_LIMIT - len(data)]
            cut = True
            child.kill()
            break
        data += piece
    child.stdout.close()
    child.wait()
    # Names in the headers keep their bytes, to be found as diff-tree lists them.
    return data.decode("utf-8", "surrogateescape"), cut


def shown(text):
    # The page's text of a patch: bytes outside UTF-8 as U+FFFD.
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


# git's C-style escapes of a header name's bytes.
ESCAPES = {7: b"a", 8: b"b", 9: b"t", 10: b"n", 11: b"v", 12: b"f", 13: b"r", 0x22: b'"', 0x5c: b"\\"}


def quoted(name, high_bytes):
    # A header name as git writes it: quoted whole when any byte needs it.
    raw = name.encode("utf-8", "surrogateescape")

    def needs(c):
        return c < 0x20 or c in (0x22, 0x5c, 0x7f) or (high_bytes and c >= 0x80)

    if not any(needs(c) for c in raw):
        return name
    out = bytearray(b'"')
    for c in raw:
        if needs(c):
            out += b"\\" + ESCAPES.get(c, b"%03o" % c)
        else:
            out.append(c)
    out += b'"'
    return out.decode("utf-8", "surrogateescape")


def headers(path, old_path):
    # Every first line git may give a file's patch: with or without the a/ and
    # b/ prefixes, with core.quotePath on or off. Read from the names rather
    # than split from the line, since an unquoted name may hold blanks.
    before = old_path or path
    return ["diff --git " + quoted(a + before, high) + " " + quoted(b + path, high)
            for a, b in (("a/", "b/"), ("", "")) for high in (True, False)]


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def integer(text):
    try:
        return int(trim(text) or "0")
    except ValueError:
        return 0


def word(code):
    return {"A": "added", "D": "deleted", "R": "renamed"}.get(code, "modified")


def main():
    args = sys.argv[1:] + ["", ""]
    commit = trim(args[0])
    try:
        limit = max(int(args[1]), 0)
    except ValueError:
        limit = 10000
    commit = required("rev-parse", "--verify", "--end-of-options", commit + "^{commit}").strip()
    pieces = trim(required("show", "--quiet", FORMAT, commit)).split("\x1f")
    if len(pieces) < 10:
        fail("Failed to parse commit details.")

    files = []
    tokens = optional("diff-tree", "--no-commit-id", "--name-status", "-r", "-M", "--root", "-z", FIRST_PARENT,
                      commit, paths=True).split("\0")
    i = 0
    while i < len(tokens):
        status = trim(tokens[i])
        i += 1
        if not status:
            continue
        code = status[0]
        if code in ("R", "C"):
            old = tokens[i] if i < len(tokens) else ""
            new = tokens[i + 1] if i + 1 < len(tokens) else old
            i += 2
            path, old_path = new, old or None
        else:
            path, old_path = (tokens[i] if i < len(tokens) else ""), None
            i += 1
        if path:
            files.append((path, old_path, word(code)))

    counts = {}
    tokens = optional("show", "--format=", "--numstat", "-M", "-z", FIRST_PARENT, commit,
                      paths=True).split("\0")
    i = 0
    while i < len(tokens):
        token = tokens[i]
        i += 1
        if not token:
            continue
        parts = token.split("\t", 2)
        if len(parts) < 3:
            continue
        if parts[2]:
            key = parts[2]
        else:
            old = tokens[i] if i < len(tokens) else ""
            new = tokens[i + 1] if i + 1 < len(tokens) else old
            i += 2
            key = new
        if key:
            counts[key] = (integer(parts[0]) if trim(parts[0]).isdigit() else 0,
                           integer(parts[1]) if trim(parts[1]).isdigit() else 0)

    patch, cut = bounded_patch(commit)
    # Each file's chunk runs from a line that starts "diff --git " to the next
    # one; lines end at "\n" alone (a form feed or a line separator is text of
    # a line). Found by search rather than line by line: a patch runs to 16 MB.
    body = patch[:-1] if patch.endswith("\n") else patch
    starts = [0] if body.startswith("diff --git ") else []
    at = body.find("\ndiff --git ")
    while at >= 0:
        starts.append(at + 1)
        at = body.find("\ndiff --git ", at + 1)
    texts = [body[start:starts[k + 1] - 1 if k + 1 < len(starts) else len(body)] for k, start in enumerate(starts)]
    # The chunk the read was cut in, if it was.
    last_chunk = texts[-1] if texts else None
    header_of = {}
    for path, old_path, _ in files:
        for header in headers(path, old_path):
            header_of.setdefault(header, path)
    indexed = {}
    for text in texts:
        end = text.find("\n")
        path = header_of.get(text if end < 0 else text[:end])
        if path is not None and path not in indexed:
            indexed[path] = text

    result_files = []
    total_add = total_del = 0
    for index, (path, old_path, status) in enumerate(files):
        added, deleted = counts.get(path, (0, 0))
        total_add += added
        total_del += deleted
        whole = indexed.get(path)
        if whole is None and old_path:
            whole = indexed.get(old_path)
        if whole is None:
            whole = texts[index] if index < len(texts) else None
        # Too large to show: its counts, no text (a patch the read was cut in
        # or never reached counts as one).
        if (whole is None and cut) or (cut and whole is last_chunk) or added + deleted > LINE_LIMIT or \
                (whole is not None and (len(whole) > TEXT_LIMIT or whole.count("\n") >= LINE_LIMIT)):
            result_files.append({"path": as_text(path),
                                 "oldPath": None if old_path is None else as_text(old_path),
                                 "status": status, "additions": added, "deletions": deleted, "isBinary": False,
                                 "isImage": path.lower().endswith(IMAGES), "diff": "",
                                 "lineCount": min(added + deleted, 0xFFFFFFFF), "truncated": True})
            continue
        whole = whole or ""
        lines = whole.split("\n") if whole else []
        truncated = len(lines) > limit
        diff = shown("\n".join(lines[:limit]) if truncated else whole)
        result_files.append({"path": as_text(path), "oldPath": None if old_path is None else as_text(old_path),
                             "status": status, "additions": added,
                             "deletions": deleted,
                             "isBinary": "Binary files" in whole or "GIT binary patch" in whole,
                             "isImage": path.lower().endswith(IMAGES), "diff": diff,
                             "lineCount": len(lines), "truncated": truncated})
    print(json.dumps({"sha": trim(pieces[0]), "summary": trim(pieces[1]), "message": trim(pieces[2]),
                      "author": trim(pieces[3]), "authorEmail": trim(pieces[4]),
                      "committer": trim(pieces[5]), "committerEmail": trim(pieces[6]),
                      "authorTime": integer(pieces[7]), "commitTime": integer(pieces[8]),
                      "parents": pieces[9].split(), "files": result_files,
                      "totalAdditions": total_add, "totalDeletions": total_del}))


main()
