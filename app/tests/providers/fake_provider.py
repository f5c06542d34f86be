#!/usr/bin/env python3
"""A fake model provider on 127.0.0.1 for the provider tests.

usage: fake_provider.py ROUTES_FILE LOG_FILE [CERT_FILE KEY_FILE]

Prints "PORT <n>" once it listens. Every request is appended to LOG_FILE as
one JSON line (method, target, headers, body, parsed form fields) before it
is answered, so a client that got its reply can read what the server saw.
ROUTES_FILE is read again for every request; it maps "METHOD TARGET" (the
target with or without its query) to a reply:
  status, headers, body (text) or body_hex, delay_ms before the head,
  gate (a file to wait for before the head), chunks with chunk_delay_ms
  (the body sent piece by piece after a Content-Length of the whole).
"""

import json
import os
import ssl
import sys
import threading
import time
from email import policy
from email.parser import BytesParser
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

ROUTES_FILE, LOG_FILE = sys.argv[1], sys.argv[2]
log_lock = threading.Lock()


def parse_form(content_type, body):
    # The compat32 policy keeps header values as sent.
    message = BytesParser(policy=policy.compat32).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    if not message.is_multipart():
        return None
    fields = []
    for part in message.get_payload():
        data = part.get_payload(decode=True) or b""
        field = {
            "name": part.get_param("name", header="content-disposition"),
            "filename": part.get_filename(),
            "content_type": part.get("Content-Type"),
            "size": len(data),
            "data_hex": data[:64].hex(),
        }
        if field["filename"] is None:
            field["text"] = data.decode("utf-8", "replace")
        fields.append(field)
    return fields


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        headers = {}
        for name, value in self.headers.items():
            key = name.lower()
            headers[key] = headers[key] + ", " + value if key in headers else value
        entry = {"method": self.command, "target": self.path, "headers": headers, "body_size": len(body)}
        if len(body) <= 65536:
            entry["body"] = body.decode("utf-8", "replace")
        content_type = self.headers.get("Content-Type") or ""
        if content_type.startswith("multipart/form-data"):
            entry["form"] = parse_form(content_type, body)
        with log_lock, open(LOG_FILE, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")

        with open(ROUTES_FILE, encoding="utf-8") as f:
            routes = json.load(f)
        route = routes.get(self.command + " " + self.path)
        if route is None:
            route = routes.get(self.command + " " + urlsplit(self.path).path)
        if route is None:
            route = {"status": 404, "body": '{"error":{"message":"no route"}}'}

        if route.get("gate"):
            while not os.path.exists(route["gate"]):
                time.sleep(0.02)
        time.sleep(route.get("delay_ms", 0) / 1000)
        if "body_hex" in route:
            payload = bytes.fromhex(route["body_hex"])
        else:
            payload = route.get("body", "").encode("utf-8")
        chunks = [c.encode("utf-8") for c in route.get("chunks", [])]
        total = sum(len(c) for c in chunks) if chunks else len(payload)
        try:
            self.send_response(route.get("status", 200))
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(total))
            self.end_headers()
            if not chunks:
                self.wfile.write(payload)
            for chunk in chunks:
                self.wfile.write(chunk)
                self.wfile.flush()
                time.sleep(route.get("chunk_delay_ms", 0) / 1000)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) > 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
