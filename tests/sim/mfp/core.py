"""The simulated MFP's state and its SOAP helpers."""
import re
import threading

from simhttp import Reply


def xml_reply(text, status=200):
    return Reply(status, text, [("Content-Type", "text/xml; charset=utf-8")])


def soap_fault(code, text, status=500):
    """A SOAP 1.1 fault; code and text are inserted as they are (test texts)."""
    return xml_reply(
        '<?xml version="1.0" encoding="utf-8"?>'
        '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/">'
        "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>%s</faultcode><faultstring>%s</faultstring>"
        "</SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>" % (code, text), status)


_BODY_CHILD = re.compile(rb"<(?:[\w.-]+:)?Body\b[^>]*>\s*<(?:[\w.-]+:)?([\w.-]+)")


def soap_operation(body):
    """The local name of the first element inside the SOAP Body, or ""."""
    m = _BODY_CHILD.search(body)
    return m.group(1).decode("latin-1") if m else ""


def operation_table():
    """A table of operation handlers and its registering decorator."""
    table = {}

    def operation(name):
        def register(handler):
            table[name] = handler
            return handler
        return register
    return table, operation


class Sim:
    """Everything the listeners share; every access holds the lock."""

    def __init__(self):
        self.lock = threading.Lock()
        self.records = []
        self.scripts = []
        self.nonces = set()  # Digest nonces handed out by the XWS listener
        self.state = {
            "xws_user": "Admin",
            "xws_password": "xws-secret",
            "xws_realm": "XWS WebAPI",
        }

    def record(self, request):
        with self.lock:
            self.records.append(request.record())

    def get(self, key, default=None):
        with self.lock:
            return self.state.get(key, default)
