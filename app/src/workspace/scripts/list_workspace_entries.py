# Lists one folder of the workspace (the working directory) as tree entries.
# Arguments: the folder, relative to the workspace (empty for the workspace
# itself); the page's offset and limit (empty for no limit) in the sorted order.
import json
import os
import sys

# The answer bytes the local listing allows; a page past them is not sent,
# only its count.
ANSWER_BYTES = 24 << 20

IGNORED_DIRS = {
    ".git", ".vs", ".idea", ".vscode", ".next", ".turbo", "node_modules",
    "target", "dist", "build", "binaries", "deriveddatacache", "intermediate", "saved",
} | {HOST_TRASH}



def has_visible_children(path):
    try:
        return any(name.lower() not in IGNORED_DIRS for name in os.listdir(path))
    except OSError:
        return False


def main():
    root = workspace_root()
    held = held_listing_folder(root, argument(1))
    if held is None:
        print("[]")
        return
    target, folder = held
    offset = int(argument(2) or 0)
    limit = argument(3)
    listed = []
    try:
        names = os.listdir(folder)
    finally:
        os.close(folder)
    for name in names:
        if name.lower() in IGNORED_DIRS:
            continue
        path = os.path.join(target, name)
        is_dir = os.path.isdir(path)
        entry = {
            "name": as_text(name),
            "path": as_text(os.path.relpath(path, root).replace(os.sep, "/")),
            "kind": "directory" if is_dir else "file",
            "hasChildren": False,
        }
        listed.append((entry, path if is_dir else None))
    listed.sort(key=lambda item: (item[0]["kind"] != "directory", item[0]["path"].lower()))
    page = listed[offset:offset + int(limit)] if limit else listed[offset:]
    # Only the page's folders are read for children.
    entries = []
    for entry, folder in page:
        if folder is not None:
            entry["hasChildren"] = has_visible_children(folder)
        entries.append(entry)
    text = json.dumps(entries, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    if len(text) > ANSWER_BYTES:
        text = json.dumps({"pastBound": len(entries)}).encode("utf-8")
    sys.stdout.buffer.write(text + b"\n")


run(main)
