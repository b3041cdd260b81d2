#!/usr/bin/env python3
"""Feedback receiver for the reporter's tests (Quillpost's form posts).

    feedback_sim.py --port-file F [--host 127.0.0.1] [--log L]

Serves plain HTTP on a port of its own choosing and writes "<service port>
<control port>" to the port file.  Every request is recorded with its path,
headers and raw body, and with the form as Python's own parsers read it
("form": [{"name", "filename", "content_type", "value_b64"}], from the email
package for multipart/form-data, from urllib.parse for url-encoded bodies).

The reply is chosen by the state's "reply" (POST /state {"reply": R}):
    "OK" (default), "ok", "OK\\r\\n"   that text as the body, status 200
    "empty"                          status 200 with an empty body
    "500"                            status 500 with an HTML error page
    "drop"                           the connection closed without a reply
    "stall"                          no reply at all for "stall_seconds" (60)

The control port (GET /requests, POST /clear, /state, /quit) is simhttp's.
"""
import argparse
import base64
import email.parser
import email.policy
import os
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import simhttp  # noqa: E402


class Sim:
    def __init__(self):
        self.lock = threading.Lock()
        self.records = []
        self.scripts = []
        self.state = {"reply": "OK", "stall_seconds": 60}


def b64(data):
    return base64.b64encode(data).decode("ascii")


def parse_form(request):
    """The form's fields as Python's parsers see them."""
    content_type = request.header("Content-Type") or ""
    if content_type.startswith("multipart/form-data"):
        raw = b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + request.body
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(raw)
        fields = []
        for part in message.iter_parts():
            fields.append({"name": part.get_param("name", header="content-disposition") or "",
                           "filename": part.get_param("filename", header="content-disposition"),
                           "content_type": part.get_content_type() if part.get("Content-Type") else None,
                           "value_b64": b64(part.get_payload(decode=True) or b"")})
        return fields
    if content_type == "application/x-www-form-urlencoded":
        pairs = urllib.parse.parse_qsl(request.body.decode("utf-8"), keep_blank_values=True, strict_parsing=True)
        return [{"name": n, "filename": None, "content_type": None, "value_b64": b64(v.encode("utf-8"))}
                for n, v in pairs]
    return None


def make_handler(sim):
    class Handler(simhttp.SimHandler):
        log_prefix = "feedback"

        def handle_any(self):
            request = self.read_request()
            record = request.record()
            try:
                record["form"] = parse_form(request)
            except Exception as e:  # a body the parsers refuse is a finding of the test
                record["form"] = None
                record["form_error"] = str(e)
            with sim.lock:
                sim.records.append(record)
                reply = sim.state.get("reply", "OK")
                stall = sim.state.get("stall_seconds", 60)
            if reply == "drop":
                self.reset()
            elif reply == "stall":
                time.sleep(stall)
                self.close_connection = True
            elif reply == "empty":
                self.send(simhttp.Reply(200, b""))
            elif reply == "500":
                self.send(simhttp.Reply(500, "<html><body><h1>500 Internal Server Error</h1></body></html>",
                                        [("Content-Type", "text/html")]))
            else:
                self.send(simhttp.Reply(200, reply, [("Content-Type", "text/plain")]))

    return Handler


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log")
    args = ap.parse_args()
    if args.log:
        sys.stderr = open(args.log, "a", buffering=1)
    sim = Sim()
    stop = threading.Event()
    simhttp.serve(args.host, make_handler(sim), simhttp.make_control_handler(sim, stop), args.port_file)
    stop.wait()


if __name__ == "__main__":
    main()
