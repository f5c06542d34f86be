# A read of the repository on the host sets off none of its own programs, as
# Quarrow's own reads do: no hook, the read options before the subcommand and,
# where it diffs or is a status, after it, and the filters the repository's own
# config defines emptied where a read compares the work tree's files. The
# GIT_READ_* lists and GIT_DIFFING come from Quarrow's git rules.
import os
import subprocess


def git_subcommand_at(args):
    i = 0
    while i < len(args):
        if args[i] in ("-c", "-C"):
            i += 2
            continue
        if args[i].startswith("-"):
            i += 1
            continue
        return i
    return len(args)


def repository_filters():
    try:
        done = subprocess.run(["git", "config", "--show-scope", "--name-only", "-z", "--get-regexp",
                               "^filter\\."], stdin=subprocess.DEVNULL, capture_output=True)
    except OSError:
        return []
    fields = done.stdout.split(b"\0") if done.returncode == 0 else []
    drivers = []
    for scope, name in zip(fields[0::2], fields[1::2]):
        if scope not in (b"local", b"worktree") or not name.startswith(b"filter."):
            continue
        driver = name[len(b"filter."):].rpartition(b".")[0]
        if driver and driver not in drivers:
            drivers.append(driver)
    return [option for driver in drivers for command in (b"clean", b"smudge", b"process")
            for option in (b"-c", b"filter." + driver + b"." + command + b"=")]


def read_only(args):
    at = git_subcommand_at(args)
    out = ["-c", GIT_READ_HOOKS]
    for config in GIT_READ_CONFIG:
        out += ["-c", config]
    sub = args[at] if at < len(args) else ""
    stored_only = "--cached" in args[at + 1:] or "--staged" in args[at + 1:]
    if sub in ("status", "diff-files") or (sub in ("diff", "diff-index") and not stored_only):
        out += [os.fsdecode(option) for option in repository_filters()]
    out += GIT_READ_GLOBAL_OPTIONS
    out += args[:at + 1]
    if sub in GIT_DIFFING:
        out += GIT_READ_DIFF_OPTIONS
    if sub == "status":
        out += GIT_READ_STATUS_OPTIONS
    return out + args[at + 1:]
