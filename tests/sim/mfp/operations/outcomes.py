"""The device's own OrbitAPI reply forms, and outcomes a test forces per
operation through the state:

    POST /state {"orbit_outcomes": {"AppReqExtLogin": OUTCOME, ...}}

    {"result": 0}                              success (any ResultInfo but 2;
                                               "inner": extra elements after
                                               the Result block, as text)
    {"code": 12, "description": "Device busy"} a failing result (ResultInfo 2)
    {"fault": "Busy"}                          a SOAP fault with that ErrorDetails

A forced outcome answers before the operation's own handler, also for an
operation that has none.  Operation modules build their replies with
success() and failure() so that every answer has the device's form:
"e:Envelope" / "e:Body", the response element "api:AppResExt..." and a
"Result" block.
"""
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

from .. import core

ENVELOPE_NS = "http://schemas.xmlsoap.org/soap/envelope/"
SERVICE_NS = "http://www.deskra.example/service/ExtOrbitAPI"


def response_name(operation):
    """AppReqExtLogin -> AppResExtLogin."""
    return operation.replace("AppReq", "AppRes", 1)


def envelope(body):
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<e:Envelope xmlns:e="%s"><e:Body>%s</e:Body></e:Envelope>' % (ENVELOPE_NS, body))


def result_reply(operation, result_block, inner=""):
    name = response_name(operation)
    return core.xml_reply(envelope('<api:%s xmlns:api="%s"><Result>%s</Result>%s</api:%s>'
                                   % (name, SERVICE_NS, result_block, inner, name)))


def success(operation, inner="", result=0):
    """ResultInfo result (0 by default) and the operation's own elements."""
    return result_reply(operation, "<ResultInfo>%d</ResultInfo>" % result, inner)


def failure(operation, code, description):
    """ResultInfo 2 with the device's Code and Description."""
    return result_reply(operation, "<ResultInfo>2</ResultInfo><Code>%d</Code><Description>%s</Description>"
                        % (code, escape(description)))


def fault(details, status=500):
    """A SOAP fault as the device sends it: e:Fault > detail > ErrorDetails."""
    return core.xml_reply(envelope('<e:Fault><faultcode>e:Server</faultcode><faultstring>Server Error</faultstring>'
                                   '<detail><ErrorDetails>%s</ErrorDetails></detail></e:Fault>'
                                   % escape(details)), status)


def forced(sim, request):
    """The outcome the state forces for this request's operation, or None."""
    outcome = (sim.get("orbit_outcomes") or {}).get(request.operation)
    if outcome is None:
        return None
    if "fault" in outcome:
        return fault(outcome["fault"])
    if "code" in outcome:
        return failure(request.operation, outcome["code"], outcome.get("description", ""))
    return success(request.operation, outcome.get("inner", ""), outcome.get("result", 0))


def operation_element(body, operation):
    """The operation element of a request (namespaces dropped from tags), or None."""
    try:
        root = ET.fromstring(body)
    except ET.ParseError:
        return None
    for element in root.iter():
        if element.tag.rsplit("}", 1)[-1] == operation:
            return element
    return None


def is_locked(op):
    """Whether an operation element carries a session key (an AuthKey)."""
    return op is not None and op.find("OperatorInfo/AuthKey") is not None
