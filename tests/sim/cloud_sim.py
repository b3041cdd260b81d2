#!/usr/bin/env python3
"""Simulated Bazaro cloud service (and status receiver), for the tests.

    cloud_sim.py --port-file F [--cert C --key K] [--host 127.0.0.1]
                 [--store-password P] [--log L]

Serves HTTPS (HTTP without --cert) on a port of its own choosing and writes
"<service port> <control port>" to the port file.  The control port speaks
plain HTTP on loopback and is used by the tests only:

    GET  /requests        every request the service got, in order, as JSON:
                          [{"method","path","query","headers":[[n,v],...],
                            "body_b64", "answered"?}] ("answered": true
                          once a route's reply was sent whole)
    POST /clear           forgets the recorded requests
    POST /state           merges a JSON object into the service's state
    POST /script          {"path": P, "method": M?, "status": S?, "body": B?,
                           "headers": [[n,v]]?, "gzip": bool?, "delay": secs?,
                           "reset": bool?, "silent": bool?,
                           "repeat": n (the body n times)?,
                           "count": n (default 1, -1 for ever)}: the next
                          requests to P answer so instead of the route
                          ("reset" closes the connection without a reply;
                          "silent" never answers and keeps the connection
                          until the client closes it)
    POST /quit            stops the service

Routes come from the modules in ROUTE_MODULES; each has register(sim), which
calls sim.route(method, path, handler).  A handler gets (sim, request) and
returns Reply(status, body, headers).  Requests that no route takes get 404.
"""
import argparse
import base64
import gzip
import importlib
import os
import ssl
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import simhttp  # noqa: E402
from cloud_common import Reply  # noqa: E402

# One line per module of routes.
ROUTE_MODULES = [
    "cloud_installer",  # verify-email, register-mfps
    "cloud_status",     # status callback receiver
    "cloud_bazaro",     # region list, colony upload, device release
    "cloud_updates",    # version checks and downloads of the self-update
]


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
    class Handler(simhttp.SimHandler):
        def handle_any(self):
            request = self.read_request()
            record = request.record()
            with sim.lock:
                sim.records.append(record)
            script = simhttp.take_script(sim, request)
            if script is not None:
                time.sleep(script.get("delay", 0))
                if script.get("reset"):
                    self.reset()
                    return
                if script.get("silent"):
                    self.hold()
                    return
                if "status" in script or "body" in script:
                    reply = simhttp.scripted_reply(script)
                    reply.body = reply.body * script.get("repeat", 1)
                    if script.get("gzip"):
                        reply.body = gzip.compress(reply.body)
                        reply.headers.append(("Content-Encoding", "gzip"))
                    self.send(reply)
                    return
            handler = sim.find_route(self.command, request.path)
            reply = handler(sim, request) if handler else Reply(404, "not found")
            self.send(reply)
            with sim.lock:
                record["answered"] = True

    return Handler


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
    ctx = None
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
    simhttp.serve(args.host, make_service_handler(sim), simhttp.make_control_handler(sim, stop), args.port_file, ctx)
    stop.wait()


if __name__ == "__main__":
    main()
