# One program run on the host as a tree Quarrow owns. Every process it starts
# carries the run's mark in its environment, so a child that left the group,
# the session or its parent is still found; the tree is ended, TERM then
# KILL, when the program ends, when this wrapper is signalled, or when the
# connection that started it goes (its output closes or hangs up).
#   host_run.py MARK PROGRAM ARGS...    run (a terminal keeps its session);
#                                       "+MARK": a write, let finish when the
#                                       connection goes
#   host_run.py --sweep LIFE...         end the runs those ended lives left
import os
import select
import signal
import sys
import time

MARK = "QUARROW_HOST_RUN"


def runs_folder():
    folder = os.path.join(os.path.expanduser("~"), ".quarrow", "runs")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    return folder


def marked(mark):
    needle = b"\0" + (MARK + "=" + mark).encode() + b"\0"
    me, uid, found = os.getpid(), os.getuid(), []
    try:
        names = os.listdir("/proc")
    except OSError:
        return found
    for name in names:
        if not name.isdigit() or int(name) == me:
            continue
        try:
            if os.stat("/proc/" + name).st_uid != uid:
                continue
            with open("/proc/" + name + "/environ", "rb") as f:
                env = f.read()
        except OSError:
            continue
        if needle in b"\0" + env:
            found.append(int(name))
    return found


def reap(child=0):
    # Every ended child (orphans come here too); the status of `child` if it was one.
    found = None
    while True:
        try:
            pid, status = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return found
        if pid == 0:
            return found
        if pid == child:
            found = status


def signal_all(mark, group, sig):
    if group:
        try:
            os.killpg(group, sig)
        except OSError:
            pass
    for pid in marked(mark):
        try:
            os.kill(pid, sig)
        except OSError:
            pass


def end_tree(mark, group):
    # TERM and a short grace, then KILL until nothing of the run is left.
    for sig, grace in ((signal.SIGTERM, 2.0), (signal.SIGKILL, 10.0)):
        signal_all(mark, group, sig)
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline:
            reap()
            if not marked(mark):
                return
            if sig == signal.SIGKILL:
                signal_all(mark, 0, sig)
            time.sleep(0.02)


def exit_code(status):
    if os.WIFEXITED(status):
        return os.WEXITSTATUS(status)
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return 1


def run(mark, argv):
    finish = mark.startswith("+")
    mark = mark.lstrip("+")
    terminal = os.isatty(1)
    try:
        import ctypes

        # Orphans of the run come back to this wrapper (PR_SET_CHILD_SUBREAPER).
        ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)
    except Exception:
        pass
    wake_r, wake_w = os.pipe()
    os.set_blocking(wake_w, False)
    signal.set_wakeup_fd(wake_w)
    stop = []
    signal.signal(signal.SIGCHLD, lambda *_: None)
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda n, _f: stop.append(n))
    # A terminal's Ctrl-C is the program's, not this wrapper's.
    for sig in (signal.SIGINT, signal.SIGQUIT):
        signal.signal(sig, lambda *_: None)
    child = os.fork()
    if child == 0:
        try:
            if not terminal:
                os.setsid()
            os.environ[MARK] = mark
            signal.set_wakeup_fd(-1)
            for sig in (signal.SIGPIPE, signal.SIGCHLD, signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT):
                signal.signal(sig, signal.SIG_DFL)
            os.close(wake_r)
            os.close(wake_w)
            os.execvp(argv[0], argv)
        except OSError as e:
            sys.stderr.write("%s: %s\n" % (argv[0], e.strerror))
        os._exit(127)
    record = os.path.join(runs_folder(), mark)
    try:
        with open(record, "w") as f:
            f.write("%d %d\n" % (os.getpid(), child))
    except OSError:
        record = None
    watch = select.poll()
    watch.register(wake_r, select.POLLIN)
    # No events asked: only the output's error or hang-up, when the other side goes.
    watch.register(1, 0)
    status = None
    while status is None and not stop:
        try:
            events = watch.poll()
        except InterruptedError:
            continue
        gone = False
        for fd, ev in events:
            if fd == wake_r:
                try:
                    os.read(wake_r, 512)
                except OSError:
                    pass
            elif ev & (select.POLLERR | select.POLLHUP | select.POLLNVAL):
                gone = True
        status = reap(child)
        if gone and finish:
            watch.unregister(1)
        elif gone:
            break
    end_tree(mark, 0 if terminal else child)
    if status is None:
        try:
            status = os.waitpid(child, 0)[1]
        except ChildProcessError:
            status = 1 << 8
    if record:
        try:
            os.unlink(record)
        except OSError:
            pass
    return exit_code(status)


def sweep(lives):
    folder = runs_folder()
    for name in os.listdir(folder):
        if name.rsplit(".", 1)[0] not in lives:
            continue
        group = 0
        try:
            with open(os.path.join(folder, name)) as f:
                group = int(f.read().split()[1])
        except (OSError, ValueError, IndexError):
            pass
        # The group only where its leader is gone too, or still one of the run's.
        if group and group not in marked(name):
            group = 0
        end_tree(name, group)
        try:
            os.unlink(os.path.join(folder, name))
        except OSError:
            pass
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "--sweep":
        sys.exit(sweep(set(sys.argv[2:])))
    sys.exit(run(sys.argv[1], sys.argv[2:]))
