# The git overview of the current folder on an SSH host: the panel and the log
# summary as one JSON document. Names come from git's NUL-separated listings
# as their bytes and go out in the page's form (as_text).
import json
import os
import subprocess
import sys

LOG_FORMAT = "--pretty=format:%H\t%an\t%ct\t%s"


def git(*args, paths=False):
    # A listing of names keeps their bytes (as surrogate escapes); other text is lossy.
    try:
        done = subprocess.run(["git", *read_only(list(args))], stdin=subprocess.DEVNULL, capture_output=True)
    except OSError:
        return None
    if done.returncode != 0:
        return None
    return done.stdout.decode("utf-8", "surrogateescape" if paths else "replace")


def trimmed(out):
    if out is None:
        return None
    out = out.strip()
    return out or None


def fields(listing):
    parts = listing.split("\0")
    if parts and parts[-1] == "":
        parts.pop()
    return parts


def count(text):
    text = text.strip()
    if text.startswith("+"):
        text = text[1:]
    if not text.isdigit() or not text.isascii():
        return 0
    value = int(text)
    return value if value <= 0xFFFFFFFF else 0


def numstat(listing):
    result = {}
    parts = fields(listing or "")
    i = 0
    while i < len(parts):
        pieces = parts[i].split("\t", 2)
        i += 1
        if len(pieces) < 3:
            continue
        path = pieces[2]
        if path == "":
            if i + 1 >= len(parts):
                break
            path = parts[i + 1]
            i += 2
        if path:
            result[path] = (count(pieces[0]), count(pieces[1]))
    return result


def word(code):
    return {"A": "added", "D": "deleted", "R": "renamed"}.get(code, "modified")


def line_count(path):
    # Read in pieces from the file the name resolves to (held_item: its folder
    # held from the root, no link followed out of it): the line feeds, and one
    # more when the last byte is not one; a file holding a zero byte counts none.
    try:
        with held_item(os.path.realpath("."), as_text(path)) as item:
            fd = open_item(item)
    except (OSError, Refused):
        return 0
    lines, last, any_bytes = 0, b"\n", False
    try:
        with os.fdopen(fd, "rb") as f:
            while True:
                piece = f.read(65536)
                if not piece:
                    break
                if b"\0" in piece:
                    return 0
                any_bytes = True
                lines += piece.count(b"\n")
                last = piece[-1:]
    except OSError:
        return 0
    return lines + (1 if any_bytes and last != b"\n" else 0)


def panel():
    branch = trimmed(git("branch", "--show-current")) or "HEAD"
    listing = git("status", "--porcelain", "-z", paths=True) or ""
    staged_counts = numstat(git("diff", "--cached", "--numstat", "--find-renames", "-z", paths=True))
    unstaged_counts = numstat(git("diff", "--numstat", "--find-renames", "-z", paths=True))
    staged, unstaged = [], []
    parts = fields(listing)
    i = 0
    while i < len(parts):
        field = parts[i]
        i += 1
        if field.strip() == "":
            continue
        x = field[0]
        y = field[1] if len(field) > 1 else " "
        raw = field[3:] if len(field) >= 3 else field
        previous = None
        if "R" in (x, y) or "C" in (x, y):
            if i < len(parts):
                previous = parts[i]
                i += 1
        if raw == "":
            continue
        path = raw
        shown = as_text(path)
        shown_previous = None if previous is None else as_text(previous)
        if x not in (" ", "?"):
            added, deleted = staged_counts.get(path, (0, 0))
            staged.append({"path": shown, "status": word(x), "previousPath": shown_previous,
                           "additions": added, "deletions": deleted})
        untracked = x == "?" or y == "?"
        if untracked or y != " ":
            added, deleted = unstaged_counts.get(path, (0, 0))
            if untracked and added == 0:
                added = min(line_count(path), 0xFFFFFFFF)
            unstaged.append({"path": shown, "status": "added" if untracked else word(y),
                             "previousPath": shown_previous, "additions": added, "deletions": deleted})
    staged.sort(key=lambda e: e["path"].lower().encode("utf-8"))
    unstaged.sort(key=lambda e: e["path"].lower().encode("utf-8"))
    changes = [{"path": e["path"], "status": e["status"], "previousPath": e["previousPath"]}
               for e in staged + unstaged]
    n = len(staged) + len(unstaged)
    status = "No changes" if n == 0 else "%d file%s changed" % (n, "" if n == 1 else "s")
    return {"isGitRepo": True, "branch": branch, "fileStatus": status, "stagedFiles": staged,
            "unstagedFiles": unstaged, "recentChanges": changes}


def log_entries(*args):
    entries = []
    out = trimmed(git("log", LOG_FORMAT, *args))
    if out is None:
        return entries
    for line in out.split("\n"):
        pieces = [p.strip() for p in line.rstrip("\r").split("\t", 3)]
        if len(pieces) < 4 or not pieces[0] or not pieces[3]:
            continue
        try:
            stamp = int(pieces[2])
        except ValueError:
            continue
        entries.append({"sha": pieces[0], "summary": pieces[3], "author": pieces[1], "timestamp": stamp})
    return entries


def log():
    entries = log_entries("-n", "50")
    result = {"total": len(entries), "entries": entries, "ahead": 0, "behind": 0,
              "aheadEntries": [], "behindEntries": [], "upstream": None}
    upstream = trimmed(git("rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"))
    if upstream is None:
        return result
    result["upstream"] = upstream
    counts = (trimmed(git("rev-list", "--left-right", "--count", upstream + "...HEAD")) or "").split()
    if len(counts) >= 2:
        for key, text in (("behind", counts[0]), ("ahead", counts[1])):
            try:
                result[key] = max(int(text), 0)
            except ValueError:
                pass
    result["aheadEntries"] = log_entries("-n", "20", upstream + "..HEAD")
    result["behindEntries"] = log_entries("-n", "20", "HEAD.." + upstream)
    return result


def main():
    if trimmed(git("rev-parse", "--git-dir")) is None:
        empty_panel = {"isGitRepo": False, "branch": "", "fileStatus": "No repository", "stagedFiles": [],
                       "unstagedFiles": [], "recentChanges": []}
        empty_log = {"total": 0, "entries": [], "ahead": 0, "behind": 0, "aheadEntries": [],
                     "behindEntries": [], "upstream": None}
        print(json.dumps({"panel": empty_panel, "log": empty_log}))
        return
    print(json.dumps({"panel": panel(), "log": log()}))


main()
sys.exit(0)
