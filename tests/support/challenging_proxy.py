#!/usr/bin/python3
"""Loopback HTTP proxy that admits nobody (started by TestSupport::ChallengingProxy).

It answers every request, CONNECT included, with 407 and a Digest challenge, so that a client
answers with its Digest credentials, and records each request head exactly as received: the
bytes up to the empty line, not parsed, so that a line a client should never have sent shows.

State directory:
  port         written once listening (atomically): the bound port number
  heads/N      the Nth request head received (N from 1, six digits), written atomically
  server.log   the server's own diagnostics (stderr)
"""

import argparse
import os
import signal
import socketserver
import sys
import threading

HEADS_LOCK = threading.Lock()
CHALLENGE = (b"HTTP/1.1 407 Proxy Authentication Required\r\n"
             b"Proxy-Authenticate: Digest realm=\"tarvex-test\", nonce=\"6d0c2a8f1e\", qop=\"auth\", algorithm=MD5\r\n"
             b"Content-Length: 0\r\n"
             b"\r\n")


def log(message):
    sys.stderr.write(message + "\n")
    sys.stderr.flush()


class Handler(socketserver.StreamRequestHandler):
    def read_head(self):
        lines = []
        while True:
            line = self.rfile.readline(65536)
            if not line:
                return None
            lines.append(line)
            if line in (b"\r\n", b"\n"):
                return b"".join(lines)

    def skip_body(self, head):
        for line in head.split(b"\n"):
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                self.rfile.read(int(value.strip() or b"0"))

    def handle(self):
        while True:
            head = self.read_head()
            if head is None:
                return
            with HEADS_LOCK:
                self.server.received += 1
                path = os.path.join(self.server.heads_dir, "%06d" % self.server.received)
                with open(path + ".tmp", "wb") as f:
                    f.write(head)
                os.rename(path + ".tmp", path)
            self.skip_body(head)
            self.wfile.write(CHALLENGE)
            self.wfile.flush()


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        log("connection %s ended: %s" % (client_address, sys.exc_info()[1]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state-dir", required=True)
    args = parser.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    server = Server(("127.0.0.1", 0), Handler)
    server.heads_dir = os.path.join(args.state_dir, "heads")
    server.received = 0
    os.mkdir(server.heads_dir)
    tmp = os.path.join(args.state_dir, "port.tmp")
    with open(tmp, "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.rename(tmp, os.path.join(args.state_dir, "port"))
    server.serve_forever(poll_interval=0.2)


if __name__ == "__main__":
    main()
