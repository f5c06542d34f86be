# One page of the commit history of the current folder on an SSH host, as
# JSON. Arguments: branch, query, offset, limit, snapshot id. The branch is
# resolved to a commit id first, so no page value reaches git as an option.
import json
import subprocess
import sys
import time

FORMAT = "--pretty=format:%H\x1f%h\x1f%s\x1f%B\x1f%an\x1f%ae\x1f%ct\x1f%P\x1f%D\x1e"



# Unicode White_Space only: str.strip() would also take the separators 0x1C-0x1F.
WHITE_SPACE = "\t\n\x0b\x0c\r \x85\xa0\u1680" + "".join(chr(c) for c in range(0x2000, 0x200B)) + \
    "\u2028\u2029\u202f\u205f\u3000"


def trim(text):
    return text.strip(WHITE_SPACE)

def run(*args):
    try:
        done = subprocess.run(["git", *read_only(list(args))], stdin=subprocess.DEVNULL, capture_output=True)
    except OSError:
        return None, ""
    return done.returncode, done.stdout.decode("utf-8", "replace")


def optional(*args):
    code, out = run(*args)
    out = trim(out)
    return out if code == 0 and out else None


def integer(text, default):
    try:
        return int(text)
    except (TypeError, ValueError):
        return default


def time_value(text):
    text = trim(text)
    body = text[1:] if text[:1] in "+-" else text
    if not body.isdigit() or not body.isascii():
        return 0
    value = int(text)
    return value if -(2 ** 63) <= value < 2 ** 63 else 0


def parse(record):
    record = trim(record)
    if not record:
        return None
    fields = record.split("\x1f")
    if len(fields) < 9:
        return None
    sha = trim(fields[0])
    if not sha:
        return None
    return {"sha": sha, "shortSha": trim(fields[1]), "summary": trim(fields[2]),
            "message": trim(fields[3]), "author": trim(fields[4]), "authorEmail": trim(fields[5]),
            "timestamp": time_value(fields[6]), "parents": fields[7].split(),
            "refs": [trim(r) for r in fields[8].split(",") if trim(r)]}


def commits(*args):
    code, out = run("log", "--decorate=short", "--topo-order", "--date-order", FORMAT, *args)
    if code != 0:
        return []
    return [c for c in (parse(r) for r in out.split("\x1e")) if c]


def matches(commit, query):
    if not query:
        return True
    text = " ".join([commit["sha"], commit["shortSha"], commit["summary"], commit["message"],
                     commit["author"], " ".join(commit["refs"])]).lower()
    return query in text


def main():
    args = sys.argv[1:] + [""] * 5
    revision = trim(args[0])
    query = trim(args[1]).lower()
    offset = max(integer(args[2] or "0", 0), 0)
    limit = max(integer(args[3] or "100", 100), 1)
    snapshot = trim(args[4]) or optional("rev-parse", "HEAD") or "snapshot-%d" % int(time.time() * 1000)
    result = {"snapshotId": snapshot, "total": 0, "offset": offset, "limit": limit, "hasMore": False,
              "commits": []}
    if optional("rev-parse", "--git-dir") is None:
        print(json.dumps(result))
        return
    revision = optional("rev-parse", "--verify", "--quiet", "--end-of-options", revision or "HEAD")
    if revision is None:
        print(json.dumps(result))
        return
    if not query:
        result["total"] = integer((optional("rev-list", "--count", "--end-of-options", revision) or "0")
                                  .split()[-1], 0)
        page = commits("--skip=%d" % offset, "--max-count=%d" % (limit + 1), "--end-of-options", revision)
    else:
        page = []
        for commit in commits("--end-of-options", revision):
            if not matches(commit, query):
                continue
            if result["total"] >= offset and len(page) < limit + 1:
                page.append(commit)
            result["total"] += 1
    result["hasMore"] = len(page) > limit
    result["commits"] = page[:limit]
    print(json.dumps(result))


main()
