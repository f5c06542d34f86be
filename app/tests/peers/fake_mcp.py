#!/usr/bin/env python3
"""A stdio MCP server for the agent CLI tests: one tool that writes a note.

Usage: fake_mcp.py --notes FOLDER
Speaks JSON-RPC, one message a line. The tool "write_note" (arguments "name",
"text") writes FOLDER/<name> and answers "Wrote <name>."; it says of itself
that it changes things (not read-only, destructive), so a CLI that asks
before such tools asks. Every message received is appended to
FOLDER/../mcp-log.jsonl.
"""

import argparse
import json
import os
import sys

TOOL = {
    "name": "write_note",
    "description": "Writes a note file.",
    "inputSchema": {
        "type": "object",
        "properties": {"name": {"type": "string"}, "text": {"type": "string"}},
        "required": ["name", "text"],
    },
    "annotations": {"readOnlyHint": False, "destructiveHint": True, "openWorldHint": False},
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--notes", required=True)
    args = parser.parse_args()
    os.makedirs(args.notes, exist_ok=True)
    log = os.path.join(os.path.dirname(os.path.abspath(args.notes)), "mcp-log.jsonl")

    def send(message):
        sys.stdout.write(json.dumps(message) + "\n")
        sys.stdout.flush()

    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            message = json.loads(line)
        except ValueError:
            continue
        with open(log, "a") as f:
            f.write(json.dumps(message) + "\n")
        method = message.get("method")
        if "id" not in message or method is None:
            continue  # a notification or an answer
        if method == "initialize":
            version = message.get("params", {}).get("protocolVersion", "2025-06-18")
            send({"jsonrpc": "2.0", "id": message["id"],
                  "result": {"protocolVersion": version, "capabilities": {"tools": {}},
                             "serverInfo": {"name": "notes", "version": "1.0.0"}}})
        elif method == "tools/list":
            send({"jsonrpc": "2.0", "id": message["id"], "result": {"tools": [TOOL]}})
        elif method == "tools/call":
            params = message.get("params", {})
            arguments = params.get("arguments", {})
            name = os.path.basename(str(arguments.get("name", "note.txt"))) or "note.txt"
            with open(os.path.join(args.notes, name), "w") as f:
                f.write(str(arguments.get("text", "")))
            send({"jsonrpc": "2.0", "id": message["id"],
                  "result": {"content": [{"type": "text", "text": "Wrote %s." % name}], "isError": False}})
        elif method == "ping":
            send({"jsonrpc": "2.0", "id": message["id"], "result": {}})
        else:
            send({"jsonrpc": "2.0", "id": message["id"],
                  "error": {"code": -32601, "message": "Method not found: %s" % method}})


if __name__ == "__main__":
    main()
