# Brings items back where the page's paths name them: from .quarrow-trash
# under the workspace, or from the host's trash (what a discard put there).
# Standard input: the list of trashed items as the trash and discard answers
# gave them. Prints one result for each, in order; one failure stops no other.
CHANGED = "文件在丢弃之后又有改动，没有用回收站里的副本盖掉它。"


def restore(root, trashed, host):
    with held_item(root, trashed["path"]) as item:
        entry = from_page(trashed["entry"])
        if trashed["bin"] == "workspace":
            if "/" in entry or entry in ("", ".", ".."):
                raise Refused(GONE_FROM_TRASH)
            trash = held_folder(root, os.path.join(root, HOST_TRASH))
            try:
                if not os.path.lexists("/proc/self/fd/%d/%s" % (trash, entry)):
                    raise Refused(GONE_FROM_TRASH)
                if item.status() is not None:
                    raise Refused(TAKEN)
                os.rename(entry, item.name, src_dir_fd=trash, dst_dir_fd=item.folder)
            finally:
                os.close(trash)
            return
        if trashed.get("copy"):
            try:
                now = file_version(item)
            except OSError:
                now = None
            if now is None or now != trashed.get("replaces"):
                raise Refused(CHANGED)
        host.restore(entry, item.place(), item.folder, item.name, bool(trashed.get("copy")))


def main():
    root = workspace_root()
    items = json.loads(sys.stdin.buffer.read().decode("utf-8"))
    results = []
    host = None
    try:
        for trashed in items:
            result = {"path": trashed["path"], "restored": False, "error": None}
            try:
                if trashed["bin"] == "trash" and host is None:
                    host = HostTrash()
                restore(root, trashed, host)
                result["restored"] = True
            except Refused as e:
                result["error"] = str(e)
            except OSError as e:
                result["error"] = error_text(e)
            results.append(result)
    finally:
        if host is not None:
            host.close()
    answer(results)


run(main)
