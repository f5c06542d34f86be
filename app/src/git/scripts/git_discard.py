# The trash step of a discard on an SSH host, in the current folder's work
# tree. With "keep" it puts a copy of a tracked path's work-tree text in the
# host's trash before git rewrites it; otherwise it moves an item git does not
# track there. The parent folder must lie inside the work tree once links are
# resolved, and is held from the root (held_folder), so one swapped for a link
# afterwards moves nothing from outside; a link goes as a link, a folder with
# what it holds. The name is the page's exactly, blanks at its ends included.
import os
import shutil
import subprocess
import sys
import time
import urllib.parse


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def trash_place(target, source, keep):
    data = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")
    files = os.path.join(data, "Trash", "files")
    info = os.path.join(data, "Trash", "info")
    os.makedirs(files, exist_ok=True)
    os.makedirs(info, exist_ok=True)
    name = os.path.basename(target)
    n = 1
    while True:
        candidate = name if n == 1 else "%s.%d" % (name, n)
        n += 1
        info_path = os.path.join(info, candidate + ".trashinfo")
        try:
            fd = os.open(info_path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
        except FileExistsError:
            continue
        destination = os.path.join(files, candidate)
        if os.path.lexists(destination):
            os.close(fd)
            os.unlink(info_path)
            continue
        text = "[Trash Info]\nPath=%s\nDeletionDate=%s\n" % (
            urllib.parse.quote(os.fsencode(target), safe="/-_.~"),
            time.strftime("%Y-%m-%dT%H:%M:%S"),
        )
        os.write(fd, text.encode("utf-8", "surrogateescape"))
        os.close(fd)
        try:
            if not keep:
                shutil.move(source, destination)
            elif os.path.isdir(source) and not os.path.islink(source):
                shutil.copytree(source, destination, symlinks=True)
            else:
                shutil.copy2(source, destination, follow_symlinks=False)
        except OSError as e:
            if not os.path.lexists(destination):
                os.unlink(info_path)
            fail("Failed to move to trash: " + (e.strerror or str(e)))
        return


def main():
    root = os.path.realpath(os.getcwd())
    given = sys.argv[1] if len(sys.argv) > 1 else ""
    keep = len(sys.argv) > 2 and sys.argv[2] == "keep"
    relative = given.strip("/")
    joined = os.path.join(root, relative)
    name = os.path.basename(joined)
    if not relative or name in ("", ".", ".."):
        fail("Requested path is outside the workspace root.")
    parent = os.path.realpath(os.path.dirname(joined))
    try:
        inside = os.path.commonpath([root, parent]) == root
    except ValueError:
        inside = False
    if not inside:
        fail("Requested path is outside the workspace root.")
    target = os.path.join(parent, name)
    try:
        folder = held_folder(root, parent)
    except OSError as e:
        fail("Failed to move to trash: " + error_text(e))
    # Through the held folder, not by name again, where the host has /proc.
    source = "/proc/self/fd/%d/%s" % (folder, name) if os.path.isdir("/proc/self/fd") else target
    if keep:
        listed = subprocess.run(["git", "ls-files", "-z", "--", ":(literal)" + relative], capture_output=True)
        if listed.returncode == 0 and listed.stdout and os.path.lexists(source):
            trash_place(target, source, True)
        return
    if not os.path.lexists(source):
        fail("Target does not exist.")
    trash_place(target, source, False)


main()
