"""OrbitAPI application registration: AppReqExtSetApplication and
AppReqExtSetApplicationDetails.

Uses the applications and the session key of session.py: a registration or
a details request needs the open session's AuthKey (KEY_REFUSED otherwise).
A registration whose caller FunctionVersion is above 6.3.4 must carry a
SolutionKey: one of state "registration_keys" when that list is set, else
any non-empty key; KEY_MISSING otherwise.  A registered
application gets the next number above every number in use (state
"applications"), and its ApplicationRegistration block as sent with that
number.  Details replace the application's DetailSetting (UNKNOWN_APP for a
number not registered).
"""
import xml.etree.ElementTree as ET

from .. import orbitapi
from . import session
from .outcomes import failure, success

KEY_MISSING = (22, "Invalid solution key.")


def _version(element):
    if element is None:
        return (0, 0, 0)
    try:
        return tuple(int(element.findtext(n) or "0") for n in ("ApplicationType", "Major", "Minor"))
    except ValueError:
        return (0, 0, 0)


def _numbers(state):
    out = []
    for text in state["applications"]:
        registration, _ = session._app_parts(text)
        try:
            out.append(int(session._text(registration, "No")))
        except (TypeError, ValueError):
            pass
    return out


def register(name, state, op):
    if not session._key_ok(state, op):
        return failure(name, *session.KEY_REFUSED)
    if _version(op.find("FunctionVersion")) > (6, 3, 4):
        key = op.findtext("SolutionKey") or ""
        allowed = state.get("registration_keys")
        if not key or (allowed is not None and key not in allowed):
            return failure(name, *KEY_MISSING)
    registration = op.find("ApplicationRegistration")
    if registration is None:
        return failure(name, 23, "No application given.")
    number = max(_numbers(state) + [0]) + 1
    registration.find("No").text = str(number)
    block = ET.tostring(registration, encoding="unicode").strip()
    state["applications"].append("<Application>%s<DetailSetting/></Application>" % block)
    return success(name, "<ApplicationRegistration><No>%d</No></ApplicationRegistration>" % number)


def details(name, state, op):
    if not session._key_ok(state, op):
        return failure(name, *session.KEY_REFUSED)
    number = session._text(op, "ApplicationRegistration/No")
    found = session._find_app(state, number, None)
    if found is None:
        return failure(name, *session.UNKNOWN_APP)
    registration, _ = session._app_parts(found)
    detail = op.find("DetailSetting")
    detail.tail = None
    index = state["applications"].index(found)
    state["applications"][index] = "<Application>%s%s</Application>" % (
        ET.tostring(registration, encoding="unicode").strip(), ET.tostring(detail, encoding="unicode").strip())
    return success(name, result=1)


session._handles("AppReqExtSetApplication", register)
session._handles("AppReqExtSetApplicationDetails", details)
