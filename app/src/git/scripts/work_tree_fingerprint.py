# One line that changes whenever what the git panels show of the current
# folder on an SSH host changes: the status with its branch, HEAD, and the
# size and time of each changed file (an edit to a file that was already
# changed leaves the status as it was). Only a digest crosses the connection.
# Argument: the milliseconds it may take; past them its git ends with every
# process under it, so a status stuck on the host outlives no poll even when
# the connection is gone.
import hashlib
import os
import signal
import subprocess
import sys
import time

# Past this many changed files only the listing itself counts.
MAX_STATS = 10000


try:
    DEADLINE = time.monotonic() + int(sys.argv[1]) / 1000.0
except (IndexError, ValueError):
    DEADLINE = time.monotonic() + 10.0


# A poll never takes the index lock the user's own git commands need.
QUIET_ENV = dict(os.environ, GIT_OPTIONAL_LOCKS="0")


def git(*args):
    try:
        child = subprocess.Popen(["git", *read_only(list(args))], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, start_new_session=True, env=QUIET_ENV)
    except OSError:
        return None
    try:
        out, _ = child.communicate(timeout=max(DEADLINE - time.monotonic(), 0))
    except subprocess.TimeoutExpired:
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except OSError:
            pass
        child.wait()
        sys.stderr.write("git did not answer in time\n")
        sys.exit(3)
    return out if child.returncode == 0 else None


def main():
    digest = hashlib.sha256()
    listing = git("status", "--porcelain", "-z", "--branch", "--untracked-files=all")
    if listing is None:
        print("no-repository")
        return
    digest.update(listing)
    digest.update(b"\0" + (git("rev-parse", "--verify", "-q", "HEAD") or b""))
    fields = listing.split(b"\0")
    stats = 0
    i = 0
    while i < len(fields) and stats < MAX_STATS:
        field = fields[i]
        i += 1
        if len(field) < 4 or field.startswith(b"## "):
            continue
        if b"R" in field[:2] or b"C" in field[:2]:
            i += 1
        try:
            st = os.lstat(field[3:])
            digest.update(b"%d %d %d\0" % (st.st_mtime_ns, st.st_size, st.st_mode))
        except OSError:
            digest.update(b"-\0")
        stats += 1
    print(digest.hexdigest())


main()
sys.exit(0)
