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
  (the body sent piece by piece after a Content-Length of the whole), sse
  (a streamed reply, below), or endless: {"head": text, "piece": text,
  "interval_ms": n} (a chunked body of head and then piece after piece,
  every n ms, until the client goes away).

sse: {"dialect": "openai" | "anthropic" | "gemini", "events": [...],
      "interval_ms": pause after each event, "crlf": lines end in CRLF,
      "cumulative": Gemini chunks repeat the whole text so far}
is sent as text/event-stream in chunked transfer encoding, one chunk per
event, in the shapes the providers stream. Each event is one of
  {"text": t}      an answer delta ("{stamp}" in it becomes the send time in
                   unix microseconds)
  {"thinking": t}  a reasoning delta (reasoning_content, thinking_delta, a
                   thought part)
  {"usage": {"input": n, "output": m}}  the dialect's usage report
  {"error": {...}} the dialect's error in the stream (Anthropic: an "error"
                   event; the others: a chunk with a top-level "error")
  {"data": value, "event": name}  any event, the value written as JSON text
  {"raw": text}    bytes written as they are
and may carry "delay_ms" (a pause before it) and "gate" (a file to wait for
before it). Anthropic streams open with message_start and close with
message_stop; OpenAI-compatible ones end with "data: [DONE]".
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


def stamped(text):
    return text.replace("{stamp}", str(time.time_ns() // 1000))


class SseStream:
    """The events of one streamed reply in one dialect, as SSE text."""

    def __init__(self, spec):
        self.dialect = spec.get("dialect", "openai")
        self.cumulative = spec.get("cumulative", False)
        self.newline = "\r\n" if spec.get("crlf") else "\n"
        self.block = None  # the open Anthropic content block: (index, kind)
        self.blocks = 0
        self.text = {"thought": "", "answer": ""}

    def frame(self, data, event=None):
        lines = [] if event is None else ["event: " + event]
        text = data if isinstance(data, str) else json.dumps(data)
        lines += ["data: " + line for line in text.split("\n")]
        return self.newline.join(lines) + self.newline + self.newline

    def opening(self):
        if self.dialect == "anthropic":
            message = {"id": "msg_fake", "type": "message", "role": "assistant", "model": "fake",
                       "content": [], "stop_reason": None, "usage": {"input_tokens": 0, "output_tokens": 0}}
            return self.frame({"type": "message_start", "message": message}, "message_start")
        if self.dialect == "openai":
            return self.frame({"id": "chunk", "object": "chat.completion.chunk",
                               "choices": [{"index": 0, "delta": {"role": "assistant", "content": ""}}]})
        return ""

    def closing(self):
        if self.dialect == "anthropic":
            return self.close_block() + self.frame({"type": "message_stop"}, "message_stop")
        if self.dialect == "openai":
            return self.frame("[DONE]")
        return ""

    def close_block(self):
        if self.block is None:
            return ""
        index = self.block[0]
        self.block = None
        return self.frame({"type": "content_block_stop", "index": index}, "content_block_stop")

    def anthropic_delta(self, kind, text):
        out = ""
        if self.block is None or self.block[1] != kind:
            out += self.close_block()
            self.block = (self.blocks, kind)
            self.blocks += 1
            start = {"type": "thinking", "thinking": ""} if kind == "thinking" else {"type": "text", "text": ""}
            out += self.frame({"type": "content_block_start", "index": self.block[0], "content_block": start},
                              "content_block_start")
        delta = {"type": "thinking_delta", "thinking": text} if kind == "thinking" else \
            {"type": "text_delta", "text": text}
        return out + self.frame({"type": "content_block_delta", "index": self.block[0], "delta": delta},
                                "content_block_delta")

    def gemini_chunk(self, parts, extra=None):
        chunk = {"candidates": [{"content": {"parts": parts, "role": "model"}, "index": 0}]}
        chunk.update(extra or {})
        return self.frame(chunk)

    def delta(self, kind, text):
        if self.dialect == "anthropic":
            return self.anthropic_delta(kind, text)
        if self.dialect == "openai":
            key = "reasoning_content" if kind == "thinking" else "content"
            return self.frame({"id": "chunk", "object": "chat.completion.chunk",
                               "choices": [{"index": 0, "delta": {key: text}}]})
        which = "thought" if kind == "thinking" else "answer"
        self.text[which] += text
        part = {"text": self.text[which] if self.cumulative else text}
        if kind == "thinking":
            part["thought"] = True
        return self.gemini_chunk([part])

    def usage(self, counts):
        prompt, output = counts.get("input", 0), counts.get("output", 0)
        if self.dialect == "anthropic":
            return self.close_block() + self.frame(
                {"type": "message_delta", "delta": {"stop_reason": "end_turn", "stop_sequence": None},
                 "usage": {"output_tokens": output}}, "message_delta")
        if self.dialect == "openai":
            return self.frame({"id": "chunk", "object": "chat.completion.chunk", "choices": [],
                               "usage": {"prompt_tokens": prompt, "completion_tokens": output,
                                         "total_tokens": prompt + output}})
        return self.gemini_chunk([{"text": ""}], {"usageMetadata": {
            "promptTokenCount": prompt, "candidatesTokenCount": output, "totalTokenCount": prompt + output}})

    def error(self, error):
        if self.dialect == "anthropic":
            return self.frame({"type": "error", "error": error}, "error")
        return self.frame({"error": error})

    def event(self, event):
        if "text" in event:
            return self.delta("text", stamped(event["text"]))
        if "thinking" in event:
            return self.delta("thinking", stamped(event["thinking"]))
        if "usage" in event:
            return self.usage(event["usage"])
        if "error" in event:
            return self.error(event["error"])
        if "data" in event:
            return self.frame(event["data"], event.get("event"))
        return event.get("raw", "")


def send_chunk(wfile, data):
    if data:
        wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        wfile.flush()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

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
        if "sse" in route:
            self.stream_events(route)
            return
        if "endless" in route:
            self.stream_endless(route)
            return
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

    def stream_events(self, route):
        spec = route["sse"]
        stream = SseStream(spec)
        interval = spec.get("interval_ms", 0) / 1000
        try:
            self.send_response(route.get("status", 200))
            self.send_header("Content-Type", "text/event-stream")
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            send_chunk(self.wfile, stream.opening().encode("utf-8"))
            for event in spec.get("events", []):
                if event.get("gate"):
                    while not os.path.exists(event["gate"]):
                        time.sleep(0.01)
                if event.get("delay_ms"):
                    time.sleep(event["delay_ms"] / 1000)
                send_chunk(self.wfile, stream.event(event).encode("utf-8"))
                if interval:
                    time.sleep(interval)
            send_chunk(self.wfile, stream.closing().encode("utf-8"))
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def stream_endless(self, route):
        spec = route["endless"]
        piece = spec.get("piece", "x").encode("utf-8")
        interval = spec.get("interval_ms", 0) / 1000
        try:
            self.send_response(route.get("status", 200))
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            send_chunk(self.wfile, spec.get("head", "").encode("utf-8"))
            while True:
                send_chunk(self.wfile, piece)
                if interval:
                    time.sleep(interval)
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
