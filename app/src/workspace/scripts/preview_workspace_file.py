# Reads one file for the preview pane and prints it as one JSON object.
# Arguments: the path, the preview kind, the media type ("" for none), the text
# limit and the image limit in bytes. At most a limit plus one byte is read,
# from the file the path names (a link only when it leads inside the root).
import base64


def main():
    kind = argument(2)
    media = argument(3) or None
    result = {"exists": False, "kind": kind, "content": "", "truncated": False,
              "assetPath": None, "mediaType": media, "base64Data": None, "version": None}
    with held_item(workspace_root(), argument(1)) as item:
        if item.names_folder:
            fail(FOLDER_FOR_FILE)
        try:
            target = through_link(item)
        except Refused:
            # A link out of the root: shown as there, never read.
            if kind != "binary-unsupported":
                raise
            result["exists"] = True
            return answer(result)
        except OSError:
            return answer(result)
    with target:
        if target.status() is None:
            return answer(result)
        result["exists"] = True
        if kind == "binary-unsupported":
            return answer(result)
        try:
            fd = open_item(target)
        except OSError as e:
            fail(error_text(e))
    limit = int(argument(5) if kind in ("image", "pdf") else argument(4))
    with os.fdopen(fd, "rb") as f:
        data = f.read(limit + 1)
    result["truncated"] = len(data) > limit
    if kind in ("image", "pdf"):
        if not result["truncated"]:
            result["base64Data"] = base64.b64encode(data).decode("ascii")
    else:
        result["kind"] = "text"
        result["mediaType"] = None
        if not result["truncated"]:
            result["version"] = content_version(data)
        result["content"] = data[:limit].decode("utf-8", "replace")
    answer(result)


run(main)
