# Shared first lines of the workspace scripts (the working directory is the
# workspace), after the helpers every python helper starts with (as_text,
# from_page, held_folder, held_item); for the item scripts, argument 1 is the
# item's path in the page's form, which held_item resolves.
import json
import os
import sys

# The host's trash under the workspace: no listing, index or search shows it,
# and the work tree's git never sees it (hidden_from_git).
HOST_TRASH = ".quarrow-trash"


def hidden_from_git(root):
    # An entry in the repository's own exclude file, which no file of the work
    # tree carries: a trashed ignored file stays out of status and a stage-all.
    try:
        import subprocess

        found = subprocess.run(["git", "-C", root, "rev-parse", "--git-path", "info/exclude"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               timeout=20)
    except (OSError, subprocess.SubprocessError):
        return
    if found.returncode != 0:
        return
    exclude = os.path.join(root, found.stdout.decode("utf-8", "surrogateescape").rstrip("\n"))
    entry = HOST_TRASH + "/"
    try:
        with open(exclude, "rb") as f:
            if entry.encode() in f.read().split(b"\n"):
                return
    except FileNotFoundError:
        pass
    except OSError:
        return
    try:
        os.makedirs(os.path.dirname(exclude), exist_ok=True)
        with open(exclude, "ab") as f:
            f.write(b"\n" + entry.encode() + b"\n")
    except OSError:
        pass


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def argument(index):
    return sys.argv[index] if len(sys.argv) > index else ""


def workspace_root():
    return os.path.realpath(os.getcwd())


def answer(value):
    sys.stdout.write(json.dumps(value) + "\n")


def run(main):
    # A path the helper cannot act on exactly ends it with its reason.
    try:
        main()
    except Refused as e:
        fail(str(e))
