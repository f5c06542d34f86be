# Lists one folder of the workspace (the working directory) as tree entries.
# Argument: the folder, relative to the workspace; empty for the workspace itself.
import json
import os
import sys

IGNORED_DIRS = {
    ".git", ".vs", ".idea", ".vscode", ".next", ".turbo", "node_modules",
    "target", "dist", "build", "binaries", "deriveddatacache", "intermediate", "saved",
}



def has_visible_children(path):
    try:
        return any(name.lower() not in IGNORED_DIRS for name in os.listdir(path))
    except OSError:
        return False


def main():
    root = os.path.realpath(os.getcwd())
    requested = argument(1).strip().strip("/")
    target = os.path.realpath(os.path.join(root, requested)) if requested else root
    try:
        inside = os.path.commonpath([root, target]) == root
    except ValueError:
        inside = False
    if not inside:
        sys.stderr.write("Requested directory is outside the workspace root.\n")
        sys.exit(1)
    if not os.path.isdir(target):
        print("[]")
        return
    entries = []
    for name in os.listdir(target):
        if name.lower() in IGNORED_DIRS:
            continue
        path = os.path.join(target, name)
        is_dir = os.path.isdir(path)
        entries.append({
            "name": as_text(name),
            "path": as_text(os.path.relpath(path, root).replace(os.sep, "/")),
            "kind": "directory" if is_dir else "file",
            "hasChildren": has_visible_children(path) if is_dir else False,
        })
    entries.sort(key=lambda e: (e["kind"] != "directory", e["path"].lower()))
    print(json.dumps(entries, separators=(",", ":")))


main()
