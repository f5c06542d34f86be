# Reads one file for the preview pane and prints it as one JSON object.
# Arguments: the path, the preview kind, the media type ("" for none), the text
# limit and the image limit in bytes. At most a limit plus one byte is read.
import base64
import json


def main():
    target = file_target()
    kind = argument(2)
    media = argument(3) or None
    result = {"exists": True, "kind": kind, "content": "", "truncated": False,
              "assetPath": None, "mediaType": media, "base64Data": None}
    if not os.path.exists(target):
        result["exists"] = False
    elif kind in ("image", "pdf"):
        limit = int(argument(5))
        with open(target, "rb") as f:
            data = f.read(limit + 1)
        result["truncated"] = len(data) > limit
        if not result["truncated"]:
            result["base64Data"] = base64.b64encode(data).decode("ascii")
    elif kind != "binary-unsupported":
        limit = int(argument(4))
        with open(target, "rb") as f:
            data = f.read(limit + 1)
        result["truncated"] = len(data) > limit
        result["kind"] = "text"
        result["mediaType"] = None
        result["content"] = data[:limit].decode("utf-8", "replace")
    sys.stdout.write(json.dumps(result) + "\n")


main()
