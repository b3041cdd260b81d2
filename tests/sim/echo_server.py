#!/usr/bin/env python3
"""Answers every request with a text that shows what arrived: the request line,
the headers in their order and the body.  /status/NNN answers with status NNN;
/slow/N waits N seconds before the reply; /redirect goes to /landed.

    echo_server.py HOST PORT [PORT_FILE]
With port 0 the server takes a free port and writes it to PORT_FILE."""
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Echo(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def handle_one(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if self.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "/landed")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path.startswith("/slow/"):
            time.sleep(float(self.path.split("/")[2]))
        status = 200
        if self.path.startswith("/status/"):
            status = int(self.path.split("/")[2])
        lines = [f"{self.command} {self.path}"]
        lines += [f"{k}: {v}" for k, v in self.headers.raw_items()]
        out = ("\n".join(lines) + "\n\n").encode("latin-1") + body
        self.send_response(status)
        self.send_header("X-Echo", "yes")
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(out)

    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.handle_one
        raise AttributeError(name)

    def log_message(self, *args):
        pass


if __name__ == "__main__":
    server = ThreadingHTTPServer((sys.argv[1], int(sys.argv[2])), Echo)
    if len(sys.argv) > 3:
        with open(sys.argv[3] + ".tmp", "w") as f:
            f.write("%d\n" % server.server_address[1])
        os.replace(sys.argv[3] + ".tmp", sys.argv[3])
    server.serve_forever()
