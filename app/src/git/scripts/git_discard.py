# Removes an item git does not track from the current folder's work tree on
# an SSH host. The parent folder must lie inside the work tree once links are
# resolved; a link goes as a link, a folder with what it holds, never
# following a link inside it.
import os
import shutil
import sys


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def main():
    root = os.path.realpath(os.getcwd())
    relative = (sys.argv[1] if len(sys.argv) > 1 else "").strip().strip("/")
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
    if not os.path.lexists(target):
        fail("Target does not exist.")
    if os.path.isdir(target) and not os.path.islink(target):
        shutil.rmtree(target)
    else:
        os.unlink(target)


main()
