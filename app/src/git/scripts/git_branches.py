# The branches of the current folder's repository on an SSH host, as JSON.
import json
import subprocess

FORMAT = "--format=%(HEAD)\t%(refname:short)\t%(upstream:short)\t%(upstream:track)\t%(objectname)\t%(committerdate:unix)"


def git(*args):
    try:
        done = subprocess.run(["git", *read_only(list(args))], stdin=subprocess.DEVNULL, capture_output=True)
    except OSError:
        return None
    if done.returncode != 0:
        return None
    return done.stdout.decode("utf-8", "replace")


def integer(text):
    try:
        return int(text.strip() or "0")
    except ValueError:
        return 0


def track(field):
    field = field.strip().strip("[]")
    ahead = behind = 0
    if not field or field == "gone":
        return ahead, behind
    for item in field.split(","):
        item = item.strip()
        if item.startswith("ahead "):
            ahead = max(integer(item[6:]), 0)
        elif item.startswith("behind "):
            behind = max(integer(item[7:]), 0)
    return ahead, behind


def branches(refs, remote):
    items = []
    for line in (git("for-each-ref", refs, FORMAT) or "").split("\n"):
        fields = line.split("\t")
        if len(fields) < 6:
            continue
        name = fields[1].strip()
        if not name or name.endswith("/HEAD"):
            continue
        upstream = fields[2].strip()
        ahead, behind = (0, 0)
        if not remote and upstream:
            ahead, behind = track(fields[3])
        items.append({"name": name, "isCurrent": fields[0].strip() == "*", "isRemote": remote,
                      "remote": name.split("/", 1)[0] if remote and "/" in name else None,
                      "upstream": upstream or None, "lastCommit": integer(fields[5]),
                      "headSha": fields[4].strip() or None, "ahead": ahead, "behind": behind})
    return items


def main():
    if not (git("rev-parse", "--git-dir") or "").strip():
        print(json.dumps({"localBranches": [], "remoteBranches": [], "currentBranch": None}))
        return
    local = branches("refs/heads", False)
    remote = branches("refs/remotes", True)
    current = (git("branch", "--show-current") or "").strip() or None
    print(json.dumps({"localBranches": local, "remoteBranches": remote, "currentBranch": current}))


main()
