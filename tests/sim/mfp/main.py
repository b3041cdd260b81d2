"""The listeners, the control port and the command line."""
import argparse
import os
import ssl
import sys
import threading

import simhttp
from simhttp import Reply

from . import core, digest, operations, orbitapi, xws  # noqa: F401  (operations registers)


def make_device_handler(sim, listener):
    class Handler(simhttp.SimHandler):
        log_prefix = listener

        def handle_any(self):
            request = self.read_request(listener)
            request.operation = xws.operation_of(request) if listener == "xws" else core.soap_operation(request.body)
            sim.record(request)
            script = simhttp.take_script(sim, request, before_login=True)
            if script is None and listener == "xws" and not digest.verify(sim, request):
                self.send(Reply(401, "<html><body>401 Unauthorized</body></html>",
                                [("WWW-Authenticate", digest.challenge(sim)), ("Content-Type", "text/html")]))
                return
            if script is None:
                script = simhttp.take_script(sim, request)
            if script is not None:
                self.answer_script(script)
            elif listener == "xws":
                self.send(xws.answer(sim, request))
            else:
                self.send(orbitapi.answer(sim, request))

    return Handler


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--address", default="127.0.0.1")
    ap.add_argument("--http-port", type=int, required=True)
    ap.add_argument("--https-port", type=int, required=True)
    ap.add_argument("--xws-port", type=int, required=True)
    ap.add_argument("--control-port", type=int, required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--log")
    ap.add_argument("--port-file", help='gets "<http> <https> <control>" once all listen (port 0: a free one)')
    args = ap.parse_args()
    if args.log:
        sys.stderr = open(args.log, "a", buffering=1)

    sim = core.Sim()
    sim.state.update(operations.start_state())
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    stop = threading.Event()
    servers = []
    for name, port, tls in (("http", args.http_port, False), ("https", args.https_port, True),
                            ("xws", args.xws_port, True)):
        try:
            server = simhttp.Listener((args.address, port), make_device_handler(sim, name))
        except OSError as e:
            sys.stderr.write("mfp_sim: cannot listen on %s:%d (%s): %s\n" % (args.address, port, name, e.strerror))
            sys.exit(3)
        server.context = context if tls else None
        servers.append(server)
    # Bound last: once the control port answers, every listener does.
    servers.append(simhttp.Listener((args.address, args.control_port), simhttp.make_control_handler(sim, stop)))
    if args.port_file:
        ports = [servers[i].server_address[1] for i in (0, 1, 3)]
        with open(args.port_file + ".tmp", "w") as f:
            f.write("%d %d %d\n" % tuple(ports))
        os.replace(args.port_file + ".tmp", args.port_file)
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    stop.wait()
