#!/usr/bin/env python3
"""Simulated Bazaro cloud service (and status receiver), for the tests.

    cloud_sim.py --port-file F [--cert C --key K] [--host 127.0.0.1]
                 [--store-password P] [--log L]

Serves HTTPS (HTTP without --cert) on a port of its own choosing and writes
"<service port> <control port>" to the port file.  The control port speaks
plain HTTP on loopback and is used by the tests only:

    GET  /requests        every request the service got, in order, as JSON:
                          [{"method","path","query","headers":[[n,v],...],
                            "body_b64"}]
    POST /clear           forgets the recorded requests
    POST /state           merges a JSON object into the service's state
    POST /script          {"path": P, "method": M?, "status": S?, "body": B?,
                           "headers": [[n,v]]?, "gzip": bool?, "delay": secs?,
                           "reset": bool?,
                           "count": n (default 1, -1 for ever)}: the next
                          requests to P answer so instead of the route
                          ("reset" closes the connection without a reply)
    POST /quit            stops the service

Routes come from the modules in ROUTE_MODULES; each has register(sim), which
calls sim.route(method, path, handler).  A handler gets (sim, request) and
returns Reply(status, body, headers).  Requests that no route takes get 404.
"""
import argparse
import base64
import gzip
import importlib
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cloud_common import Reply  # noqa: E402

# One line per module of routes.
ROUTE_MODULES = [
    "cloud_installer",  # verify-email, register-mfps
    "cloud_status",     # status callback receiver
    "cloud_bazaro",     # region list, colony upload, device release
]


class Request:
    def __init__(self, method, target, headers, body):
        self.method = method
        self.target = target
        self.path, _, self.query = target.partition("?")
        self.headers = headers  # [(name, value)] in order
        self.body = body

    def header(self, name):
        for n, v in self.headers:
            if n.lower() == name.lower():
                return v
        return None

    def record(self):
        return {"method": self.method, "path": self.path, "query": self.query,
                "headers": [[n, v] for n, v in self.headers],
                "body_b64": base64.b64encode(self.body).decode("ascii")}


class Sim:
    def __init__(self, store_password):
        self.lock = threading.Lock()
        self.routes = {}
        self.records = []
        self.scripts = []
        self.state = {"store_password": store_password}

    def route(self, method, path, handler):
        self.routes[(method, path)] = handler

    def find_route(self, method, path):
        handler = self.routes.get((method, path))
        if handler is None:  # prefix routes end in "/"
            for (m, p), h in self.routes.items():
                if m == method and p.endswith("/") and path.startswith(p):
                    return h
        return handler

    def take_script(self, request):
        with self.lock:
            for s in self.scripts:
                if s["path"] == request.path and s.get("method", request.method) == request.method:
                    if s.get("count", 1) > 0:
                        s["count"] = s.get("count", 1) - 1
                        if s["count"] == 0:
                            self.scripts.remove(s)
                    return s
        return None

    def check_basic(self, request):
        """The store's Basic authentication: dZBInstaller-v<version>:<password>."""
        value = request.header("Authorization") or ""
        if not value.startswith("Basic "):
            return False
        try:
            user, _, password = base64.b64decode(value[6:], validate=True).decode("latin-1").partition(":")
        except Exception:
            return False
        return user.startswith("dZBInstaller-v") and password == self.state["store_password"]

    def unauthorized(self):
        return Reply(401, "<html><body>401 Unauthorized</body></html>", [("Content-Type", "text/html")])


def make_service_handler(sim):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            # The target as sent: self.path has leading "//" collapsed.
            target = self.requestline.split(" ")[1] if " " in self.requestline else self.path
            request = Request(self.command, target, list(self.headers.raw_items()), body)
            with sim.lock:
                sim.records.append(request.record())
            script = sim.take_script(request)
            if script is not None:
                time.sleep(script.get("delay", 0))
                if script.get("reset"):
                    self.reset()
                    return
                if "status" in script or "body" in script:
                    reply = Reply(script.get("status", 200), script.get("body", ""),
                                  [tuple(h) for h in script.get("headers", [])])
                    if script.get("gzip"):
                        reply.body = gzip.compress(reply.body)
                        reply.headers.append(("Content-Encoding", "gzip"))
                    self.send(reply)
                    return
            handler = sim.find_route(self.command, request.path)
            reply = handler(sim, request) if handler else Reply(404, "not found")
            self.send(reply)

        def send(self, reply):
            self.send_response(reply.status)
            for n, v in reply.headers:
                self.send_header(n, v)
            self.send_header("Content-Length", str(len(reply.body)))
            self.end_headers()
            self.wfile.write(reply.body)
            self.wfile.flush()

        def reset(self):
            raw = self.connection
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            try:
                sock = raw.unwrap() if isinstance(raw, ssl.SSLSocket) else raw
            except Exception:
                sock = raw
            sock.close()

        def __getattr__(self, name):
            if name.startswith("do_"):
                return self.handle_any
            raise AttributeError(name)

        def log_message(self, fmt, *args):
            sys.stderr.write("service: " + (fmt % args) + "\n")

    return Handler


def make_control_handler(sim, stop):
    class Control(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def answer(self, value):
            out = json.dumps(value).encode("utf-8")
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(out)))
            self.end_headers()
            self.wfile.write(out)

        def do_GET(self):
            with sim.lock:
                if self.path == "/requests":
                    return self.answer(sim.records)
                if self.path == "/state":
                    return self.answer(sim.state)
            self.send_error(404)

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            data = json.loads(self.rfile.read(length) or b"null")
            with sim.lock:
                if self.path == "/clear":
                    sim.records.clear()
                elif self.path == "/state":
                    sim.state.update(data)
                elif self.path == "/script":
                    sim.scripts.append(data)
                elif self.path == "/quit":
                    stop.set()
                else:
                    return self.send_error(404)
            self.answer(True)

        def log_message(self, fmt, *args):
            pass

    return Control


class TlsServer(ThreadingHTTPServer):
    daemon_threads = True
    context = None

    def finish_request(self, request, client_address):
        if self.context is not None:
            try:
                request.settimeout(30)
                request = self.context.wrap_socket(request, server_side=True)
                request.settimeout(None)
            except (ssl.SSLError, OSError) as e:
                sys.stderr.write("service: TLS handshake failed: %s\n" % e)
                return
        self.RequestHandlerClass(request, client_address, self)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--store-password", default="")
    ap.add_argument("--log")
    args = ap.parse_args()
    if args.log:
        sys.stderr = open(args.log, "a", buffering=1)

    sim = Sim(args.store_password)
    for name in ROUTE_MODULES:
        importlib.import_module(name).register(sim)

    stop = threading.Event()
    service = TlsServer((args.host, 0), make_service_handler(sim))
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        service.context = ctx
    control = ThreadingHTTPServer((args.host, 0), make_control_handler(sim, stop))
    control.daemon_threads = True
    for server in (service, control):
        threading.Thread(target=server.serve_forever, daemon=True).start()

    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d %d\n" % (service.server_address[1], control.server_address[1]))
    os.replace(tmp, args.port_file)
    stop.wait()


if __name__ == "__main__":
    main()
