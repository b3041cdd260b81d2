"""HTTP plumbing shared by the simulators (cloud_sim.py, mfp_sim.py): the
recorded request, replies, scripted replies, TLS listeners and the control
port.  A simulator's state object has lock, records, scripts and state."""
import base64
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Reply:
    """chunk: send the body chunked in pieces of that size; stall_after: stop
    sending for stall seconds after that many body bytes (0: before the
    headers' end)."""
    def __init__(self, status=200, body=b"", headers=None, chunk=0, stall_after=None, stall=0):
        self.status = status
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.headers = list(headers or [])
        self.chunk = chunk
        self.stall_after = stall_after
        self.stall = stall


def _utf8(value):
    """A header value as the client's UTF-8 text (http.server reads Latin-1)."""
    return value.encode("latin-1", "replace").decode("utf-8", "replace")


class Request:
    def __init__(self, method, target, headers, body, listener=""):
        self.listener = listener
        self.method = method
        self.target = target
        self.path, _, self.query = target.partition("?")
        self.headers = headers  # [(name, value)] in order, as sent
        self.body = body        # bytes
        self.operation = ""     # set by simulators that know operations

    def header(self, name):
        for n, v in self.headers:
            if n.lower() == name.lower():
                return v
        return None

    def record(self):
        return {"listener": self.listener, "method": self.method, "path": self.path, "query": self.query,
                "headers": [[n, _utf8(v)] for n, v in self.headers], "operation": self.operation,
                "body_b64": base64.b64encode(self.body).decode("ascii")}


MATCH_FIELDS = ("listener", "method", "path", "operation")


def take_script(sim, request, before_login=False):
    """The first script whose given match fields all equal the request's,
    counted down (count: default 1, -1 for ever); or None."""
    with sim.lock:
        for s in sim.scripts:
            if bool(s.get("before_login", False)) != before_login:
                continue
            if any(k in s and s[k] != getattr(request, k) for k in MATCH_FIELDS):
                continue
            count = s.get("count", 1)
            if count > 0:
                s["count"] = count - 1
                if s["count"] == 0:
                    sim.scripts.remove(s)
            return s
    return None


def scripted_reply(script):
    """The reply a script gives: status, headers and body (text or body_b64)."""
    if "body_b64" in script:
        body = base64.b64decode(script["body_b64"])
    else:
        body = script.get("body", "")
    return Reply(script.get("status", 200), body, [tuple(h) for h in script.get("headers", [])])


class SimHandler(BaseHTTPRequestHandler):
    """Every method goes to handle_any; send() and reset() answer."""
    protocol_version = "HTTP/1.1"
    log_prefix = "service"

    def read_request(self, listener=""):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        # The target as sent: self.path has leading "//" collapsed.
        target = self.requestline.split(" ")[1] if " " in self.requestline else self.path
        return Request(self.command, target, list(self.headers.raw_items()), body, listener)

    def answer_script(self, script):
        """Delay, then reset or send the script's reply."""
        time.sleep(script.get("delay", 0))
        if script.get("reset"):
            self.reset()
        else:
            self.send(scripted_reply(script))

    def send(self, reply):
        if getattr(reply, "stall_after", None) == 0:
            time.sleep(reply.stall)
        self.send_response(reply.status)
        for n, v in reply.headers:
            self.send_header(n, v)
        chunk = getattr(reply, "chunk", 0)
        if chunk:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(reply.body)))
        self.end_headers()
        if self.command != "HEAD":
            self.send_body(reply, chunk)
        self.wfile.flush()

    def send_body(self, reply, chunk):
        body = reply.body
        stall_after = getattr(reply, "stall_after", None)
        pieces = [body[i:i + chunk] for i in range(0, len(body), chunk)] if chunk else [body]
        sent = 0
        for piece in pieces:
            if stall_after and sent <= stall_after < sent + len(piece):
                head, piece = piece[:stall_after - sent], piece[stall_after - sent:]
                self.write_piece(head, chunk)
                self.wfile.flush()
                time.sleep(reply.stall)
                sent += len(head)
            self.write_piece(piece, chunk)
            sent += len(piece)
        if chunk:
            self.wfile.write(b"0\r\n\r\n")

    def write_piece(self, piece, chunk):
        if not piece:
            return
        if chunk:
            self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
        else:
            self.wfile.write(piece)

    def hold(self):
        """Answers nothing: keeps the connection open, reading and dropping
        whatever comes, until the client closes it."""
        self.close_connection = True
        try:
            while self.connection.recv(4096):
                pass
        except (OSError, ValueError):
            pass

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
        sys.stderr.write(self.log_prefix + ": " + (fmt % args) + "\n")


def make_control_handler(sim, stop):
    """GET /requests, GET /state, POST /clear (the records), /state (merge),
    /script (append), /quit."""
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


class Listener(ThreadingHTTPServer):
    """A threaded server; with a TLS context, each connection's handshake runs
    in its own thread."""
    daemon_threads = True
    context = None

    def finish_request(self, request, client_address):
        if self.context is not None:
            try:
                request.settimeout(30)
                request = self.context.wrap_socket(request, server_side=True)
                request.settimeout(None)
            except (ssl.SSLError, OSError) as e:
                sys.stderr.write("TLS handshake failed: %s\n" % e)
                return
        self.RequestHandlerClass(request, client_address, self)


def serve(host, service_handler, control_handler, port_file, context=None):
    """Starts the service (TLS with a context) and the control listener on
    ports of their own choosing, each in a thread, and writes "<service port>
    <control port>" to the port file (whole, by a rename)."""
    service = Listener((host, 0), service_handler)
    service.context = context
    control = Listener((host, 0), control_handler)
    for server in (service, control):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d %d\n" % (service.server_address[1], control.server_address[1]))
    os.replace(tmp, port_file)

