# Searches the text files of the workspace (the working directory).
# Arguments: query, caseSensitive ("1"/"0"), wholeWord, isRegex, include globs, exclude globs.
import fnmatch
import json
import os
import re
import sys

MAX_MATCHES = 1000
MAX_RECORDED = 50
MAX_FILE_BYTES = 1024 * 1024
MAX_PREVIEW_CHARS = 180
IGNORED_DIRS = {".git", "node_modules", "target", "dist", "build", ".next", ".turbo", HOST_TRASH}


def globs(text):
    pieces = text.replace("\r", "\n").replace(",", "\n").split("\n")
    return [p.strip() for p in pieces if p.strip()]


def lines_of(data):
    # Lines as this machine's search reads them: they end at "\n" alone (a
    # form feed or U+2028 is text of its line), lose a closing "\r", and a
    # byte outside UTF-8 is U+FFFD, so line and column numbers agree.
    text = data.decode("utf-8", "replace")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [line[:-1] if line.endswith("\r") else line for line in lines]


def preview(line, start, end):
    stripped = line.strip()
    if len(stripped) <= MAX_PREVIEW_CHARS:
        return stripped
    a = max(0, start - 60)
    b = min(len(line), max(end + 60, a + MAX_PREVIEW_CHARS))
    text = line[a:b].strip()
    if a > 0:
        text = "\u2026" + text
    if b < len(line):
        text = text + "\u2026"
    return text


def main():
    query, case_sensitive, whole_word, is_regex, include, exclude = (sys.argv[1:] + [""] * 6)[:6]
    pattern = query if is_regex == "1" else re.escape(query)
    if whole_word == "1":
        pattern = r"\b(?:" + pattern + r")\b"
    try:
        regex = re.compile(pattern, 0 if case_sensitive == "1" else re.IGNORECASE)
    except re.error as error:
        sys.stderr.write("Invalid search pattern: %s\n" % error)
        sys.exit(1)
    include, exclude = globs(include), globs(exclude)
    root = os.getcwd()
    real_root = os.path.realpath(root)
    files = []
    total = 0
    limit_hit = False
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if d not in IGNORED_DIRS]
        for name in filenames:
            path = os.path.join(dirpath, name)
            try:
                if os.stat(path).st_size > MAX_FILE_BYTES:
                    continue
            except OSError:
                continue
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            if include and not any(fnmatch.fnmatchcase(relative, g) for g in include):
                continue
            if exclude and any(fnmatch.fnmatchcase(relative, g) for g in exclude):
                continue
            # A link to a file outside the workspace is passed over.
            if os.path.commonpath([real_root, os.path.realpath(path)]) != real_root:
                continue
            try:
                with open(path, "rb") as handle:
                    data = handle.read()
            except OSError:
                continue
            if b"\0" in data:
                continue
            count = 0
            matches = []
            for number, line in enumerate(lines_of(data), 1):
                for match in regex.finditer(line):
                    total += 1
                    if len(matches) < MAX_RECORDED:
                        matches.append({
                            "line": number,
                            "column": match.start() + 1,
                            "endColumn": match.end() + 1,
                            "preview": preview(line, match.start(), match.end()),
                        })
                    count += 1
                    if total >= MAX_MATCHES:
                        limit_hit = True
                        break
                if limit_hit:
                    break
            if count:
                files.append({"path": as_text(relative),
                              "matchCount": count, "matches": matches})
            if limit_hit:
                break
        if limit_hit:
            break
    print(json.dumps({"files": files, "fileCount": len(files), "matchCount": total, "limitHit": limit_hit},
                     separators=(",", ":")))


main()
