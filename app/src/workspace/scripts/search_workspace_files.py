# Finds files and folders of the workspace (the working directory) whose path or
# name holds the query, without regard to case. Argument: the query.
import json
import os
import sys

MAX_RESULTS = 40
MAX_VISITED = 12000
IGNORED_DIRS = {
    ".git", ".vs", ".idea", ".vscode", "node_modules", "target", "dist", "build", ".next", ".turbo",
    "binaries", "deriveddatacache", "intermediate", "saved",
} | {HOST_TRASH}



def main():
    query = (sys.argv[1] if len(sys.argv) > 1 else "").strip().lower()
    root = os.getcwd()
    results = []
    visited = 0

    def done():
        print(json.dumps(results, separators=(",", ":")))
        sys.exit(0)

    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted((d for d in dirnames if d.lower() not in IGNORED_DIRS), key=str.lower)
        for kind, names in (("directory", dirnames), ("file", sorted(filenames, key=str.lower))):
            for name in names:
                visited += 1
                if visited >= MAX_VISITED:
                    done()
                relative = as_text(os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/"))
                if not query or query in relative.lower() or query in as_text(name).lower():
                    results.append({"id": relative, "name": as_text(name), "relativePath": relative,
                                    "absolutePath": None, "kind": kind})
                    if len(results) >= MAX_RESULTS:
                        done()
    done()


main()
