# Walks the whole workspace (the working directory) once: the children of every
# folder walked, and every entry as a file mention candidate.
import json
import os

IGNORED_DIRS = {".git", "node_modules", "target", "dist", "build", ".next", ".turbo"}
# About the answer bytes the local index allows; a walk past them stops and says so.
ANSWER_BYTES = 24 << 20



def order(item, path_key):
    return (item["kind"] != "directory", item[path_key].lower())


def main():
    root = os.getcwd()
    entries_by_parent = {"": []}
    files = []
    if not os.path.isdir(root):
        print(json.dumps({"entriesByParent": entries_by_parent, "files": files}, separators=(",", ":")))
        return
    folders = []
    spent = 0
    truncated = False
    for dirpath, dirnames, filenames in os.walk(root):
        if truncated:
            break
        dirnames[:] = [d for d in dirnames if d not in IGNORED_DIRS]
        key = as_text(os.path.relpath(dirpath, root).replace(os.sep, "/"))
        if key == ".":
            key = ""
        entries_by_parent.setdefault(key, [])
        listed = []
        for kind, names in (("directory", dirnames), ("file", filenames)):
            for name in names:
                text = as_text(name)
                path = text if not key else key + "/" + text
                spent += 2 * len(text) + 5 * len(path) + 160
                if spent > ANSWER_BYTES:
                    truncated = True
                    break
                if kind == "directory":
                    entries_by_parent.setdefault(path, [])
                entry = {"name": text, "path": path, "kind": kind, "hasChildren": False}
                listed.append(entry)
                if kind == "directory":
                    folders.append(entry)
                files.append({"id": path, "name": text, "relativePath": path, "absolutePath": None, "kind": kind})
            if truncated:
                break
        listed.sort(key=lambda e: order(e, "path"))
        entries_by_parent[key] = listed
    for entry in folders:
        entry["hasChildren"] = bool(entries_by_parent.get(entry["path"]))
    files.sort(key=lambda c: order(c, "relativePath"))
    answer = {"entriesByParent": entries_by_parent, "files": files}
    if truncated:
        answer["truncated"] = True
    print(json.dumps(answer, separators=(",", ":")))


main()
