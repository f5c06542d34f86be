#!/usr/bin/env python3
"""Loopback fake model server for the agent CLI tests.

One 127.0.0.1 port speaks three dialects:
  OpenAI Responses   POST /v1/responses (server-sent events), GET /v1/models
  Anthropic Messages POST /v1/messages (streamed or not), /v1/messages/count_tokens
  Gemini             POST /v1beta/models/<m>:streamGenerateContent?alt=sse,
                     :generateContent, :countTokens

Usage: fake_models.py --script SCRIPT.json --log REQUESTS.jsonl [--port N]
                      [--port-file F] [--exit-on-stdin-eof]
The first line on standard output is the port (0 picks a free one). The script
is read again whenever the file changes, so a test may add replies while the
server runs. TERM, INT or (with the flag) the end of standard input stop it.

Script (every key optional):
  {"openai": [REPLY, ...], "anthropic": [...], "gemini": [...],
   "rules": [{"match": MATCH, "reply": REPLY, "times": N}],
   "default": REPLY}
The n-th model request of a dialect takes the n-th reply of its list; past the
end the dialect's "<dialect>_default", then "default", then a 400 error that
names the missing reply. A rule whose MATCH fits is used first (and counts
against its "times" when given); MATCH holds "dialect", "path_contains",
"body_contains" (text of the raw body) and "stream" (true/false).
Side calls are answered without taking a reply: Gemini's JSON-schema calls get
JSON made from the schema (or the reply's "json" when a rule gives one), Claude's
non-streamed calls with "max_tokens" 1 (quota probes) get the text "ok".

REPLY:
  {"text": "...", "deltas": ["a", "b"], "delta_interval_ms": 0,
   "tool_calls": [{"name": "...", "arguments": {...}, "id": "..."}],
   "usage": {"input": 12, "output": 7, "cached": 5, "cache_write": 0, "reasoning": 0},
   "stall": "after_start" | "silent", "stall_ms": N, "cut": true, "endless": true, "unfinished": true,
   "error": {"status": 500, "body": {...} | "text", "headers": {...}},
   "json": {...}, "thoughts": ["a", "b"]}
The text goes out as the pieces of "deltas" when given, else "text" as one
piece, "delta_interval_ms" apart; "{stamp}" inside a piece becomes its send time
in unix microseconds, and "{u+d83d}" (any UTF-16 half) that half alone, sent as
its escape. "thoughts" (Gemini, streamed only) go out first, one
thought part per piece. "tool_call" (one object) may
stand for "tool_calls"; a call's "json_delta_bytes" (Anthropic) streams its
arguments in pieces of that many characters, as the real service does, and
its "namespace" (OpenAI) names the group of tools it belongs to (an MCP
server's, "mcp__<server>"). Usage numbers go to the dialect's own fields (OpenAI
input_tokens with cached_tokens inside; Anthropic input_tokens beside
cache_read_input_tokens; Gemini promptTokenCount and cachedContentTokenCount).
"endless" (Anthropic, streamed) sends the deltas again and again until the
client leaves or the server stops. "stall" "after_start" sends the headers and the opening event, then nothing;
"silent" sends nothing at all. Either holds until "stall_ms" (default: until the
server stops), then closes the connection. "cut" sends the opening events and
every delta, then drops the connection mid-stream (no closing events, no end
of the chunked body), as a broken upstream does; a reply that is not streamed
is dropped before its headers. "unfinished" (Gemini, streamed) sends every
delta and ends the stream cleanly without a finish reason, which the CLI
takes as a broken stream and asks again.

Every request is one line of the log: {"seq", "time", "method", "path",
"query", "headers", "body" (parsed JSON, else text), "dialect", "kind"
("model", "side", "other"), "reply" (index in the dialect's list, or a label)}.
"""

import argparse
import http.server
import itertools
import json
import os
import re
import select
import signal
import socket
import sys
import threading
import time
import urllib.parse
import zlib

STOP = threading.Event()


class Script:
    """The reply script, re-read when its file changes."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.stamp = None
        self.data = {}
        self.taken = {"openai": 0, "anthropic": 0, "gemini": 0}
        self.rule_uses = {}

    def _load(self):
        if not self.path:
            return
        try:
            st = os.stat(self.path)
        except FileNotFoundError:
            return
        stamp = (st.st_ino, st.st_mtime_ns, st.st_size)
        if stamp == self.stamp:
            return
        with open(self.path, "rb") as f:
            text = f.read()
        try:
            self.data = json.loads(text) if text.strip() else {}
        except ValueError:
            return  # a half-written file; the next request reads it again
        self.stamp = stamp

    def rule_for(self, dialect, path, raw, stream):
        with self.lock:
            self._load()
            for i, rule in enumerate(self.data.get("rules", [])):
                m = rule.get("match", {})
                if "dialect" in m and m["dialect"] != dialect:
                    continue
                if "path_contains" in m and m["path_contains"] not in path:
                    continue
                if "body_contains" in m and m["body_contains"] not in raw:
                    continue
                if "stream" in m and bool(m["stream"]) != stream:
                    continue
                used = self.rule_uses.get(i, 0)
                if "times" in rule and used >= rule["times"]:
                    continue
                self.rule_uses[i] = used + 1
                return rule.get("reply", {}), "rule:%d" % i
            return None, None

    def next_reply(self, dialect):
        with self.lock:
            self._load()
            n = self.taken[dialect]
            self.taken[dialect] = n + 1
            queue = self.data.get(dialect, [])
            if n < len(queue):
                return queue[n], n
            for key in (dialect + "_default", "default"):
                if key in self.data:
                    return self.data[key], key
            return {"error": {"status": 400, "body": "fake: no scripted %s reply #%d" % (dialect, n)}}, "missing"


class Log:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.seq = 0
        self.file = open(path, "a", encoding="utf-8") if path else None

    def write(self, entry):
        with self.lock:
            self.seq += 1
            entry["seq"] = self.seq
            if self.file:
                self.file.write(dumps(entry) + "\n")
                self.file.flush()


def now_us():
    return int(time.time() * 1_000_000)


HALF = re.compile(r"\{u\+([dD][89a-fA-F][0-9a-fA-F]{2})\}")
LONE = re.compile("[\ud800-\udfff]")


def stamped(text):
    text = text.replace("{stamp}", str(now_us())) if "{stamp}" in text else text
    return HALF.sub(lambda m: chr(int(m.group(1), 16)), text) if "{u+" in text else text


def dumps(value):
    """JSON as UTF-8 text, with a UTF-16 half alone written as its escape, as
    JavaScript writes it (UTF-8 cannot hold one)."""
    return LONE.sub(lambda m: "\\u%04x" % ord(m.group()), json.dumps(value, ensure_ascii=False))


def tool_calls_of(reply):
    calls = reply.get("tool_calls")
    if calls is None and "tool_call" in reply:
        calls = [reply["tool_call"]]
    return calls or []


def deltas_of(reply):
    if "deltas" in reply:
        return list(reply["deltas"])
    if reply.get("text"):
        return [reply["text"]]
    return []


def usage_of(reply):
    u = reply.get("usage", {})
    return {k: int(u.get(k, 0)) for k in ("input", "output", "cached", "cache_write", "reasoning")}


def schema_value(schema, root=None):
    """A value that fills a JSON schema (enough for the CLIs' side calls)."""
    root = root if root is not None else schema
    if not isinstance(schema, dict):
        return None
    if "$ref" in schema:
        ref = schema["$ref"]
        node = root
        for part in ref.lstrip("#/").split("/"):
            node = node.get(part, {}) if isinstance(node, dict) else {}
        return schema_value(node, root)
    for key in ("anyOf", "oneOf", "allOf"):
        if schema.get(key):
            return schema_value(schema[key][0], root)
    if "const" in schema:
        return schema["const"]
    if schema.get("enum"):
        return schema["enum"][0]
    kind = schema.get("type")
    if isinstance(kind, list):
        kind = next((k for k in kind if k != "null"), "null")
    kind = (kind or ("object" if "properties" in schema else "string")).lower()
    if kind == "object":
        props = schema.get("properties", {})
        return {k: schema_value(v, root) for k, v in props.items()}
    if kind == "array":
        return [schema_value(schema["items"], root)] if schema.get("minItems") and "items" in schema else []
    if kind in ("integer", "number"):
        return schema.get("minimum", 1)
    if kind == "boolean":
        return False
    if kind == "null":
        return None
    return "fake"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fake-models/1"

    def log_message(self, fmt, *args):  # the JSON-lines log replaces this
        pass

    # ---- plumbing ----

    def _read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            return self.rfile.read(length)
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            parts = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    break
                parts.append(self.rfile.read(size))
                self.rfile.readline()
            return b"".join(parts)
        return b""

    def _decoded(self, raw):
        if self.headers.get("Content-Encoding", "").lower() in ("gzip", "deflate"):
            try:
                return zlib.decompress(raw, 47)
            except zlib.error:
                pass
        return raw

    def _send_json(self, status, value, headers=None):
        data = (value if isinstance(value, str) else json.dumps(value)).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        for k, v in (headers or {}).items():
            self.send_header(k, str(v))
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()

    def _start_stream(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()

    def _chunk(self, data):
        if data:
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
            self.wfile.flush()

    def _end_stream(self):
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def _event(self, value, name=None):
        text = ""
        if name:
            text += "event: %s\n" % name
        text += "data: %s\n\n" % dumps(value)
        self._chunk(text.encode())

    def _hold(self, reply):
        """Holds the connection until stall_ms, the server's stop, or the client leaving."""
        limit = reply.get("stall_ms")
        end = time.monotonic() + limit / 1000.0 if limit is not None else None
        self.close_connection = True
        while not STOP.is_set():
            step = 0.2 if end is None else min(0.2, end - time.monotonic())
            if step <= 0:
                return
            ready, _, _ = select.select([self.connection], [], [], step)
            if ready:
                try:
                    if not self.connection.recv(1, socket.MSG_PEEK):
                        return
                except OSError:
                    return

    def _cut(self):
        """Drops the connection mid-stream: no closing events, no last chunk."""
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _pause(self, reply, first):
        ms = reply.get("delta_interval_ms", 0)
        if ms and not first:
            if STOP.wait(ms / 1000.0):
                raise ConnectionAbortedError

    def _error(self, dialect, reply):
        err = reply["error"]
        status = int(err.get("status", 500))
        body = err.get("body", "fake error")
        if isinstance(body, str):
            body = {
                "openai": {"error": {"message": body, "type": "server_error", "code": None}},
                "anthropic": {"type": "error", "error": {"type": "api_error", "message": body}},
                "gemini": {"error": {"code": status, "message": body, "status": "INTERNAL"}},
            }[dialect]
        self._send_json(status, body, err.get("headers"))

    # ---- dispatch ----

    def do_GET(self):
        self._handle("GET")

    def do_POST(self):
        self._handle("POST")

    def do_HEAD(self):
        self._handle("HEAD")

    def _handle(self, method):
        raw = self._decoded(self._read_body()) if method == "POST" else b""
        url = urllib.parse.urlsplit(self.path)
        path, query = url.path, url.query
        text = raw.decode("utf-8", "replace")
        try:
            body = json.loads(text) if text else None
        except ValueError:
            body = text
        dialect, kind, action = self._route(method, path, body)
        reply, label = None, None
        if kind == "model":
            stream = self._wants_stream(dialect, path, body)
            reply, label = self.server.script.rule_for(dialect, path, text, stream)
            if reply is None:
                if self._is_side_call(dialect, body):
                    kind, label = "side", "side"
                else:
                    reply, label = self.server.script.next_reply(dialect)
        self.server.log.write({
            "time": time.time(), "method": method, "path": path, "query": query,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": body, "dialect": dialect, "kind": kind, "reply": label,
        })
        try:
            if reply is not None and "error" in reply:
                self._error(dialect, reply)
            elif reply is not None and reply.get("stall") == "silent":
                self._hold(reply)
            elif reply is not None and reply.get("cut") and not self._wants_stream(dialect, path, body):
                self._cut()
            else:
                action(body, reply, path)
        except (BrokenPipeError, ConnectionResetError, ConnectionAbortedError):
            self.close_connection = True

    def _route(self, method, path, body):
        if path.startswith("/v1/responses") and method == "POST":
            return "openai", "model", self._openai
        if path.rstrip("/") == "/v1/models":
            return "openai", "other", lambda *_: self._send_json(200, {"object": "list", "data": [], "models": []})
        if path == "/v1/messages/count_tokens":
            return "anthropic", "other", lambda b, *_: self._send_json(200, {"input_tokens": self._guess_tokens(b)})
        if path == "/v1/messages" and method == "POST":
            return "anthropic", "model", self._anthropic
        if path.startswith("/v1beta/models/") or path.startswith("/v1/models/"):
            if path.endswith(":countTokens"):
                return "gemini", "other", lambda b, *_: self._send_json(200, {"totalTokens": self._guess_tokens(b)})
            if path.endswith(":streamGenerateContent") or path.endswith(":generateContent"):
                return "gemini", "model", self._gemini
        return None, "other", lambda *_: self._send_json(404, {"error": {"message": "fake: no route", "code": 404}})

    @staticmethod
    def _guess_tokens(body):
        return max(1, len(json.dumps(body)) // 4)

    @staticmethod
    def _wants_stream(dialect, path, body):
        if dialect == "gemini":
            return path.endswith(":streamGenerateContent")
        return bool(isinstance(body, dict) and body.get("stream"))

    @staticmethod
    def _is_side_call(dialect, body):
        if not isinstance(body, dict):
            return False
        if dialect == "gemini":
            cfg = body.get("generationConfig") or {}
            return cfg.get("responseMimeType") == "application/json"
        if dialect == "anthropic":
            return not body.get("stream") and body.get("max_tokens") == 1
        return False

    # ---- OpenAI Responses ----

    def _openai(self, body, reply, path):
        reply = reply or {"text": "ok"}
        seq = self.server.next_id()
        rid = "resp_fake_%d" % seq
        model = (body or {}).get("model", "fake-model")
        created = int(time.time())
        base = {"id": rid, "object": "response", "created_at": created, "model": model}
        self._start_stream()
        self._event({"type": "response.created", "sequence_number": 0,
                     "response": dict(base, status="in_progress", output=[])}, "response.created")
        if reply.get("stall"):
            return self._hold(reply)
        output = []
        deltas = deltas_of(reply)
        index = 0
        if deltas:
            mid = "msg_fake_%d" % seq
            item = {"type": "message", "id": mid, "role": "assistant", "status": "in_progress", "content": []}
            self._event({"type": "response.output_item.added", "output_index": index, "item": item},
                        "response.output_item.added")
            self._event({"type": "response.content_part.added", "item_id": mid, "output_index": index,
                         "content_index": 0, "part": {"type": "output_text", "text": "", "annotations": []}},
                        "response.content_part.added")
            full = ""
            for i, d in enumerate(deltas):
                self._pause(reply, i == 0)
                d = stamped(d)
                full += d
                self._event({"type": "response.output_text.delta", "item_id": mid, "output_index": index,
                             "content_index": 0, "delta": d}, "response.output_text.delta")
            if reply.get("cut"):
                return self._cut()
            part = {"type": "output_text", "text": full, "annotations": []}
            self._event({"type": "response.output_text.done", "item_id": mid, "output_index": index,
                         "content_index": 0, "text": full}, "response.output_text.done")
            self._event({"type": "response.content_part.done", "item_id": mid, "output_index": index,
                         "content_index": 0, "part": part}, "response.content_part.done")
            done = dict(item, status="completed", content=[part])
            self._event({"type": "response.output_item.done", "output_index": index, "item": done},
                        "response.output_item.done")
            output.append(done)
            index += 1
        for n, call in enumerate(tool_calls_of(reply)):
            args = call.get("arguments", {})
            args = args if isinstance(args, str) else json.dumps(args)
            cid = call.get("id") or "call_fake_%d_%d" % (seq, n)
            item = {"type": "function_call", "id": "fc_fake_%d_%d" % (seq, n), "call_id": cid,
                    "name": call["name"], "arguments": "", "status": "in_progress"}
            if call.get("namespace"):
                item["namespace"] = call["namespace"]
            self._event({"type": "response.output_item.added", "output_index": index, "item": item},
                        "response.output_item.added")
            self._event({"type": "response.function_call_arguments.delta", "item_id": item["id"],
                         "output_index": index, "delta": args}, "response.function_call_arguments.delta")
            self._event({"type": "response.function_call_arguments.done", "item_id": item["id"],
                         "output_index": index, "arguments": args}, "response.function_call_arguments.done")
            done = dict(item, arguments=args, status="completed")
            self._event({"type": "response.output_item.done", "output_index": index, "item": done},
                        "response.output_item.done")
            output.append(done)
            index += 1
        u = usage_of(reply)
        usage = {"input_tokens": u["input"], "input_tokens_details": {"cached_tokens": u["cached"]},
                 "output_tokens": u["output"], "output_tokens_details": {"reasoning_tokens": u["reasoning"]},
                 "total_tokens": u["input"] + u["output"]}
        self._event({"type": "response.completed",
                     "response": dict(base, status="completed", output=output, usage=usage)},
                    "response.completed")
        self._end_stream()

    # ---- Anthropic Messages ----

    def _anthropic(self, body, reply, path):
        body = body if isinstance(body, dict) else {}
        stream = bool(body.get("stream"))
        reply = reply or {"text": "ok"}
        seq = self.server.next_id()
        u = usage_of(reply)
        calls = tool_calls_of(reply)
        stop = "tool_use" if calls else "end_turn"
        message = {"id": "msg_fake_%d" % seq, "type": "message", "role": "assistant",
                   "model": body.get("model", "fake-model"), "content": [], "stop_reason": None,
                   "stop_sequence": None,
                   "usage": {"input_tokens": u["input"], "cache_creation_input_tokens": u["cache_write"],
                             "cache_read_input_tokens": u["cached"], "output_tokens": 1}}
        blocks = []
        deltas = deltas_of(reply)
        if deltas:
            blocks.append(("text", deltas))
        for n, call in enumerate(calls):
            blocks.append(("tool_use", call, "toolu_fake_%d_%d" % (seq, n)))
        if not stream:
            content = []
            for b in blocks:
                if b[0] == "text":
                    content.append({"type": "text", "text": "".join(stamped(d) for d in b[1])})
                else:
                    content.append({"type": "tool_use", "id": b[1].get("id") or b[2], "name": b[1]["name"],
                                    "input": b[1].get("arguments", {})})
            usage = dict(message["usage"], output_tokens=u["output"])
            return self._send_json(200, dict(message, content=content, stop_reason=stop, usage=usage))
        self._start_stream()
        self._event({"type": "message_start", "message": message}, "message_start")
        if reply.get("stall"):
            return self._hold(reply)
        for index, b in enumerate(blocks):
            if b[0] == "text":
                self._event({"type": "content_block_start", "index": index,
                             "content_block": {"type": "text", "text": ""}}, "content_block_start")
                pieces = itertools.cycle(b[1]) if reply.get("endless") else b[1]
                for i, d in enumerate(pieces):
                    if STOP.is_set():
                        raise ConnectionAbortedError
                    self._pause(reply, i == 0)
                    self._event({"type": "content_block_delta", "index": index,
                                 "delta": {"type": "text_delta", "text": stamped(d)}}, "content_block_delta")
                if reply.get("cut"):
                    return self._cut()
            else:
                call = b[1]
                self._event({"type": "content_block_start", "index": index,
                             "content_block": {"type": "tool_use", "id": call.get("id") or b[2],
                                               "name": call["name"], "input": {}}}, "content_block_start")
                args = call.get("arguments", {})
                text = args if isinstance(args, str) else json.dumps(args)
                size = call.get("json_delta_bytes") or len(text) or 1
                for at in range(0, max(len(text), 1), size):
                    self._event({"type": "content_block_delta", "index": index,
                                 "delta": {"type": "input_json_delta", "partial_json": text[at:at + size]}},
                                "content_block_delta")
            self._event({"type": "content_block_stop", "index": index}, "content_block_stop")
        self._event({"type": "message_delta", "delta": {"stop_reason": stop, "stop_sequence": None},
                     "usage": {"output_tokens": u["output"]}}, "message_delta")
        self._event({"type": "message_stop"}, "message_stop")
        self._end_stream()

    # ---- Gemini ----

    def _gemini(self, body, reply, path):
        body = body if isinstance(body, dict) else {}
        stream = path.endswith(":streamGenerateContent")
        model = path.rsplit("/", 1)[-1].split(":")[0]
        cfg = body.get("generationConfig") or {}
        if reply is None or ("json" in reply and not deltas_of(reply)):
            value = reply["json"] if reply and "json" in reply else schema_value(
                cfg.get("responseJsonSchema") or cfg.get("responseSchema") or {})
            reply = dict(reply or {}, text=json.dumps(value))
        u = usage_of(reply)
        usage = {"promptTokenCount": u["input"], "candidatesTokenCount": u["output"],
                 "totalTokenCount": u["input"] + u["output"] + u["reasoning"]}
        if u["cached"]:
            usage["cachedContentTokenCount"] = u["cached"]
        if u["reasoning"]:
            usage["thoughtsTokenCount"] = u["reasoning"]

        def chunk(parts, finish=None, with_usage=False):
            cand = {"content": {"role": "model", "parts": parts}, "index": 0}
            if finish:
                cand["finishReason"] = finish
            value = {"candidates": [cand], "modelVersion": model,
                     "responseId": "fake-%d" % self.server.next_id()}
            if with_usage:
                value["usageMetadata"] = usage
            return value

        calls = [{"functionCall": dict({"name": c["name"], "args": c.get("arguments", {})},
                                       **({"id": c["id"]} if c.get("id") else {}))}
                 for c in tool_calls_of(reply)]
        deltas = deltas_of(reply)
        if not stream:
            parts = ([{"text": "".join(stamped(d) for d in deltas)}] if deltas else []) + calls
            return self._send_json(200, chunk(parts, "STOP", True))
        self._start_stream()
        if reply.get("stall"):
            self._chunk(b": stalled\n\n")
            return self._hold(reply)
        if not deltas and not calls:
            deltas = [""]
        for i, t in enumerate(reply.get("thoughts", [])):
            self._pause(reply, i == 0)
            self._event(chunk([{"text": t, "thought": True}]))
        for i, d in enumerate(deltas):
            self._pause(reply, i == 0)
            last = i == len(deltas) - 1 and not calls and not reply.get("cut") and not reply.get("unfinished")
            self._event(chunk([{"text": stamped(d)}], "STOP" if last else None, last))
        if reply.get("cut"):
            return self._cut()
        if calls:
            self._event(chunk(calls, "STOP", True))
        self._end_stream()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, script, log):
        super().__init__(("127.0.0.1", port), Handler)
        self.script = script
        self.log = log
        self._ids = 0
        self._ids_lock = threading.Lock()

    def next_id(self):
        with self._ids_lock:
            self._ids += 1
            return self._ids


def main():
    p = argparse.ArgumentParser(description="Loopback fake model server (OpenAI, Anthropic, Gemini).")
    p.add_argument("--script", help="JSON reply script")
    p.add_argument("--log", help="JSON-lines request log (appended)")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--port-file", help="also write the port here")
    p.add_argument("--exit-on-stdin-eof", action="store_true",
                   help="stop when standard input closes (an owner that dies takes the server along)")
    a = p.parse_args()

    server = Server(a.port, Script(a.script), Log(a.log))
    port = server.server_address[1]
    if a.port_file:
        tmp = a.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, a.port_file)
    sys.stdout.write("%d\n" % port)
    sys.stdout.flush()

    def stop(*_):
        STOP.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    def watch_stdin():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except OSError:
            pass
        stop()
    if a.exit_on_stdin_eof:
        threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever(poll_interval=0.05)
    server.server_close()


if __name__ == "__main__":
    main()
