# Walks the whole workspace (the working directory) once and answers, from the
# entry the first argument counts to, every entry's path and one letter of its
# kind in the candidates' order: "d" a folder with children, "e" one without,
# "f" a file. Past the answer's bytes it stops and says where the next page begins.
import json
import os
import sys

IGNORED_DIRS = {".git", "node_modules", "target", "dist", "build", ".next", ".turbo", HOST_TRASH}
# The answer bytes the local index allows.
ANSWER_BYTES = 24 << 20



def main():
    root = os.getcwd()
    offset = int(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1] else 0
    entries = []
    entered = {}
    if os.path.isdir(root):
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames[:] = [d for d in dirnames if d not in IGNORED_DIRS]
            key = as_text(os.path.relpath(dirpath, root).replace(os.sep, "/"))
            if key == ".":
                key = ""
            entered[key] = bool(dirnames or filenames)
            for kind, names in (("directory", dirnames), ("file", filenames)):
                for name in names:
                    text = as_text(name)
                    entries.append((kind != "directory", (text if not key else key + "/" + text)))
    entries.sort(key=lambda e: (e[0], e[1].lower()))
    paths = []
    kinds = []
    spent = 96
    at = min(offset, len(entries))
    while at < len(entries):
        is_file, path = entries[at]
        spent += len(json.dumps(path)) + 2
        if spent > ANSWER_BYTES and paths:
            break
        paths.append(path)
        kinds.append("f" if is_file else "d" if entered.get(path) else "e")
        at += 1
    answer = {"root": None, "paths": paths, "kinds": "".join(kinds)}
    if at < len(entries):
        answer["nextOffset"] = at
    print(json.dumps(answer, separators=(",", ":")))


main()
