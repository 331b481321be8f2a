#!/usr/bin/python3
"""Loopback HTTP/HTTPS server for the test suite (started by TestSupport::HttpTestServer).

Everything it does is driven through files in its state directory:
  port            written once listening (atomically): the bound port number
  rules.json      scripted answers, re-read on every request (the fixture replaces it atomically)
  requests.jsonl  one JSON object per received request, appended before the answer is sent
  server.log      the server's own diagnostics (stderr)

rules.json: {"docroot": "/dir" or null, "rules": [rule, ...]}
  rule: {"id": n, "method": "GET" or "", "path": "/a" (matches the path with or without the
         query), "replies": [reply, ...]}
  Each matching request takes the next reply; the last one repeats.
  reply: {"status": 200, "reason": "", "headers": [[name, value], ...] (sent verbatim, in order,
          so lower-case names and repeated headers are possible), "body_hex": "...",
          "file": path (body read from this file), "content_length": true (add one unless
          the headers carry it), "chunked": false,
          "stall_before": seconds (before anything is sent),
          "stall_after_bytes": n, "stall_seconds": s (send n body bytes, then stall),
          "truncate_after": n (announce the whole body, send n bytes, close),
          "endless_guard_bytes": n (a body that never ends: filler bytes until n were sent,
                                    then hold the connection for stall_seconds),
          "drop": false (close without answering)}
Without a matching rule, GET and HEAD are served from docroot (with single byte ranges), and
everything else gets 404.
"""

import argparse
import http.server
import json
import os
import signal
import socket
import socketserver
import ssl
import sys
import threading
import time

RULES_LOCK = threading.Lock()
REPLY_COUNTERS = {}
LOG_LOCK = threading.Lock()


def log(message):
    sys.stderr.write(message + "\n")
    sys.stderr.flush()


class State:
    def __init__(self, directory, tls):
        self.directory = directory
        self.tls = tls
        self.requests_path = os.path.join(directory, "requests.jsonl")
        self.rules_path = os.path.join(directory, "rules.json")

    def rules(self):
        try:
            with open(self.rules_path, "r", encoding="utf-8") as f:
                return json.load(f)
        except FileNotFoundError:
            return {"docroot": None, "rules": []}

    def record(self, entry):
        line = json.dumps(entry) + "\n"
        with LOG_LOCK:
            with open(self.requests_path, "a", encoding="utf-8") as f:
                f.write(line)
                f.flush()


def next_reply(rule):
    replies = rule.get("replies") or [{"status": 200}]
    with RULES_LOCK:
        index = REPLY_COUNTERS.get(rule["id"], 0)
        REPLY_COUNTERS[rule["id"]] = index + 1
    return replies[min(index, len(replies) - 1)]


def parse_range(value, size):
    """Single "bytes=a-b" / "bytes=a-" / "bytes=-n" range, or None."""
    if not value or not value.startswith("bytes=") or "," in value:
        return None
    first, _, last = value[len("bytes="):].partition("-")
    try:
        if first == "":
            n = int(last)
            return (max(size - n, 0), size - 1) if n > 0 else None
        start = int(first)
        end = int(last) if last else size - 1
    except ValueError:
        return None
    if start >= size or end < start:
        return None
    return start, min(end, size - 1)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TarvexTestServer/1"

    def log_message(self, fmt, *args):
        log("%s %s" % (self.address_string(), fmt % args))

    def read_body(self):
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            chunks = []
            while True:
                size_line = self.rfile.readline()
                size = int(size_line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    break
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
            return b"".join(chunks)
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def client_subject(self):
        if not isinstance(self.connection, ssl.SSLSocket):
            return ""
        cert = self.connection.getpeercert()
        if not cert:
            return ""
        for rdn in cert.get("subject", ()):
            for key, value in rdn:
                if key == "commonName":
                    return value
        return ""

    def handle_any(self):
        body = self.read_body()
        state = self.server.state
        state.record({
            "method": self.command,
            "target": self.path,
            "version": self.request_version,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body_hex": body.hex(),
            "tls": state.tls,
            "client_subject": self.client_subject(),
        })
        config = state.rules()
        path_only = self.path.split("?", 1)[0]
        for rule in config.get("rules", []):
            method = rule.get("method") or ""
            if method and method != self.command:
                continue
            if rule.get("path") not in (self.path, path_only):
                continue
            self.send_scripted(next_reply(rule))
            return
        self.serve_file(config.get("docroot"), path_only)

    def serve_file(self, docroot, path):
        if self.command not in ("GET", "HEAD") or not docroot:
            self.send_scripted({"status": 404, "body_hex": b"not found\n".hex()})
            return
        root = os.path.realpath(docroot)
        full = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if not full.startswith(root + os.sep) or not os.path.isfile(full):
            self.send_scripted({"status": 404, "body_hex": b"not found\n".hex()})
            return
        with open(full, "rb") as f:
            data = f.read()
        wanted = parse_range(self.headers.get("Range"), len(data))
        if wanted:
            start, end = wanted
            self.send_scripted({
                "status": 206,
                "headers": [["Content-Range", "bytes %d-%d/%d" % (start, end, len(data))]],
                "body": data[start:end + 1]})
        else:
            self.send_scripted({"status": 200, "body": data})

    def send_scripted(self, reply):
        if reply.get("stall_before"):
            time.sleep(float(reply["stall_before"]))
        if reply.get("drop"):
            self.close_connection = True
            self.drop()
            return
        if "body" in reply:
            body = reply["body"]
        elif reply.get("file"):
            with open(reply["file"], "rb") as f:
                body = f.read()
        else:
            body = bytes.fromhex(reply.get("body_hex", ""))
        headers = [(k, v) for k, v in reply.get("headers", [])]
        names = {k.lower() for k, _ in headers}
        chunked = bool(reply.get("chunked"))
        if chunked and "transfer-encoding" not in names:
            headers.append(("Transfer-Encoding", "chunked"))
        elif reply.get("content_length", True) and "content-length" not in names:
            headers.append(("Content-Length", str(len(body))))
        status = int(reply.get("status", 200))
        reason = reply.get("reason") or self.responses.get(status, ("Status",))[0]
        head = "%s %d %s\r\n" % (self.protocol_version, status, reason)
        head += "".join("%s: %s\r\n" % (k, v) for k, v in headers) + "\r\n"
        self.wfile.write(head.encode("latin-1"))
        if self.command == "HEAD":
            self.wfile.flush()
            return
        if reply.get("endless_guard_bytes") is not None:
            self.send_endless(int(reply["endless_guard_bytes"]), chunked, float(reply.get("stall_seconds", 3600)))
            return
        truncate = reply.get("truncate_after")
        stall_at = reply.get("stall_after_bytes")
        payload = body if truncate is None else body[:int(truncate)]
        if stall_at is not None:
            self.write_body(payload[:int(stall_at)], chunked)
            self.wfile.flush()
            time.sleep(float(reply.get("stall_seconds", 3600)))
            payload = payload[int(stall_at):]
        self.write_body(payload, chunked)
        if truncate is not None:
            self.wfile.flush()
            self.close_connection = True
            self.drop()
            return
        if chunked:
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def send_endless(self, guard_bytes, chunked, stall_seconds):
        block = b"x" * (1 << 20)
        sent = 0
        try:
            while sent < guard_bytes:
                piece = block[:min(len(block), guard_bytes - sent)]
                self.write_body(piece, chunked)
                sent += len(piece)
            self.wfile.flush()
            log("endless body: guard of %d bytes reached, holding the connection" % guard_bytes)
            time.sleep(stall_seconds)
        except OSError:
            log("endless body: client left after %d bytes" % sent)
        self.close_connection = True

    def write_body(self, data, chunked):
        if not data:
            return
        if chunked:
            self.wfile.write(b"%x\r\n" % len(data) + data + b"\r\n")
        else:
            self.wfile.write(data)

    def drop(self):
        try:
            self.wfile.flush()
        except OSError:
            pass
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, state, context):
        self.state = state
        self.context = context
        super().__init__(address, Handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs in the connection's own thread, so a stalled or failing
        # client cannot hold up the others.
        if self.context is not None:
            try:
                request.settimeout(30)
                request = self.context.wrap_socket(request, server_side=True)
                request.settimeout(None)
            except (ssl.SSLError, OSError) as e:
                log("TLS handshake with %s failed: %s" % (client_address, e))
                return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        log("connection %s ended: %s" % (client_address, sys.exc_info()[1]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state-dir", required=True)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert-chain")
    parser.add_argument("--key")
    parser.add_argument("--client-ca")
    args = parser.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    context = None
    if args.cert_chain:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert_chain, args.key)
        if args.client_ca:
            context.verify_mode = ssl.CERT_REQUIRED
            context.load_verify_locations(cafile=args.client_ca)
    server = Server((args.bind, args.port), State(args.state_dir, context is not None), context)
    port = server.server_address[1]
    tmp = os.path.join(args.state_dir, "port.tmp")
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.rename(tmp, os.path.join(args.state_dir, "port"))
    log("listening on %s:%d (%s)" % (args.bind, port, "https" if context else "http"))
    server.serve_forever(poll_interval=0.2)


if __name__ == "__main__":
    main()
