# A discard on an SSH host, in the current folder's work tree, as the local
# one does it: the work-tree text of a tracked path is kept in the host's
# trash before git rewrites it; an item git does not track is moved there
# whole (a link as a link, a folder with what it holds). The item is the one
# the page's path names (argument 1, in the page's form), resolved once by
# held_item: its folder held from the root, its name exactly the page's.
# Prints what went to the trash, with the version a kept copy may replace.
import json
import subprocess
import sys

TRACKED = "git 仍在跟踪这一项，没有把它当作未跟踪的项目移到回收站。"


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def trashed(entry, destination, copy):
    return {"path": "", "trashedTo": as_text(destination), "entry": as_text(entry), "bin": "trash",
            "copy": copy, "replaces": None}


def main():
    root = os.path.realpath(os.getcwd())
    page_path = sys.argv[1] if len(sys.argv) > 1 else ""
    removed = []
    with held_item(root, page_path) as item:
        # Git is asked about the item the path resolved to, as its work tree names it.
        spec = ":(literal)" + os.path.relpath(item.place(), root) + ("/" if item.names_folder else "")
        listed = subprocess.run(["git", *read_only(["ls-files", "-z", "--", spec])], capture_output=True)
        tracked = listed.returncode == 0 and bool(listed.stdout)
        try:
            if tracked and item.status() is not None:
                with HostTrash() as trash:
                    removed.append(trashed(*trash.place(item.reached(), item.place(), True), True))
            ran = subprocess.run(["git", "checkout", "--", spec], capture_output=True)
            if ran.returncode == 0:
                if removed:
                    try:
                        removed[-1]["replaces"] = file_version(item)
                    except OSError:
                        pass
                return removed
            err = ran.stderr.decode("utf-8", "replace")
            failure = err.strip() or ran.stdout.decode("utf-8", "replace").strip() or "Failed to discard file changes."
            if "pathspec" not in err.lower() and "did not match any file" not in err.lower():
                fail(failure)
            if tracked:
                fail(TRACKED)
            if item.status() is None:
                fail(failure)
            with HostTrash() as trash:
                return [trashed(*trash.place(item.reached(), item.place(), False), False)]
        except OSError as e:
            fail("Failed to move to trash: " + error_text(e))


try:
    sys.stdout.write(json.dumps(main()) + "\n")
except Refused as e:
    fail(str(e))
