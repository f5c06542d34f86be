# Shared first lines of the workspace scripts (the working directory is the
# workspace), after the helpers every python helper starts with (as_text,
# from_page, held_folder); for the item scripts, argument 1 is the item's path.
import os
import sys

OUTSIDE = "Requested path is outside the workspace root."


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def argument(index):
    return from_page(sys.argv[index]) if len(sys.argv) > index else ""


def contained(root, path):
    try:
        return os.path.commonpath([root, path]) == root
    except ValueError:
        return False


def file_target():
    # The path as sent, normalised by text; a link in it may still lead out.
    root = os.getcwd()
    target = os.path.normpath(os.path.join(root, argument(1)))
    if not contained(root, target) or not contained(os.path.realpath(root), os.path.realpath(target)):
        fail(OUTSIDE)
    return target


def item_target(resolve_last):
    # Trimmed, outer "/" dropped ("\" is a character of a name); links
    # resolved, the last segment only when `resolve_last`.
    root = os.path.realpath(os.getcwd())
    relative = argument(1).strip().strip("/")
    if not relative:
        fail("Path cannot be empty.")
    joined = os.path.join(root, relative)
    if resolve_last:
        target = os.path.realpath(joined)
    else:
        lexical = os.path.normpath(joined)
        target = os.path.join(os.path.realpath(os.path.dirname(lexical)), os.path.basename(lexical))
    if not contained(root, target):
        fail(OUTSIDE)
    return root, target
