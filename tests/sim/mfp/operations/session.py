"""OrbitAPI session and application administration of the simulated MFP.

Operations: AppReqExtLogin (with panel lock), AppReqExtLogout,
AppReqExtRebootRemoteSetup, AppReqExtGetApplicationList,
AppReqExtGetApplicationDetails and AppReqExtDeleteApplication.

State (in the simulator's state, merged by the tests through the control
port; each key is set to its start value when first needed):
    admin_user, admin_password   the account a login must name (Admin/admin)
    session_key                  the key of the open session, None without one
    reboots                      how many reboots the MFP was asked for
    applications                 the registered applications, fixture texts
                                 (fixtures/session/applications.xml at start)

A login with the right account opens a session with a fresh key, which ends
an older session.  Logout, reboot and removal need the open session's key; a
reboot ends the session too.  Failures answer ResultInfo 2 with these codes:
    LOGIN_FAILED    wrong user name or password (the device's own reply:
                    code 14, "fail login")
    KEY_REFUSED     no AuthKey, or not the open session's key
    UNKNOWN_APP     no registered application with that number (and ID)
The list and the details need no session.
"""
import os
import secrets
import xml.etree.ElementTree as ET

from .. import orbitapi
from .outcomes import failure, operation_element, success

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures", "session")

LOGIN_FAILED = (14, "fail login")  # what the device answers a wrong password
KEY_REFUSED = (2, "Invalid AuthKey.")
UNKNOWN_APP = (4, "Application not registered.")


def _fixture(name):
    with open(os.path.join(FIXTURES, name), encoding="utf-8") as f:
        return f.read()


def _applications_at_start():
    root = ET.fromstring(_fixture("applications.xml").encode("utf-8"))
    apps = root.findall("Application")
    for app in apps:
        app.tail = None
    return [ET.tostring(app, encoding="unicode") for app in apps]


def _start_values():
    return {
        "admin_user": "Admin",
        "admin_password": "admin",
        "session_key": None,
        "reboots": 0,
        "applications": _applications_at_start(),
    }



def _handles(name, handler):
    """Registers handler(operation name, state, operation element) for the
    operation; it runs with the simulator's lock held, on its state."""
    @orbitapi.operation(name)
    def answer(sim, request):
        op = operation_element(request.body, request.operation)
        with sim.lock:
            for key, value in _start_values().items():
                sim.state.setdefault(key, value)
            return handler(name, sim.state, op)
    return answer


def _text(element, path):
    found = element.find(path) if element is not None else None
    return (found.text or "") if found is not None else None


def _key_ok(state, op):
    key = _text(op, "OperatorInfo/AuthKey")
    return key is not None and state["session_key"] is not None and key == state["session_key"]


def _app_parts(app_text):
    app = ET.fromstring(app_text)
    return app.find("ApplicationRegistration"), app.find("DetailSetting")


def _find_app(state, number, app_id):
    for text in state["applications"]:
        registration, _ = _app_parts(text)
        if _text(registration, "No") == number and (app_id is None or _text(registration, "ID") == app_id):
            return text
    return None


# --- Operations: each takes (operation name, state, operation element) and
# returns the reply.

def login(name, state, op):
    user = _text(op, "OperatorInfo/UserName")
    password = _text(op, "OperatorInfo/UserPassword")
    if user != state["admin_user"] or password != state["admin_password"]:
        return failure(name, *LOGIN_FAILED)
    state["session_key"] = secrets.token_hex(16)
    return success(name, "<OperatorInfo><AuthKey>%s</AuthKey></OperatorInfo>" % state["session_key"])


def logout(name, state, op):
    if not _key_ok(state, op):
        return failure(name, *KEY_REFUSED)
    state["session_key"] = None
    return success(name)


def reboot(name, state, op):
    if not _key_ok(state, op):
        return failure(name, *KEY_REFUSED)
    state["reboots"] += 1
    state["session_key"] = None
    return success(name)


def application_list(name, state, op):
    blocks = [ET.tostring(_app_parts(text)[0], encoding="unicode") for text in state["applications"]]
    return success(name, "".join(blocks))


def application_details(name, state, op):
    number = _text(op, "ApplicationRegistration/No")
    app_id = _text(op, "ApplicationRegistration/ID")
    found = _find_app(state, number, app_id)
    if found is None:
        return failure(name, *UNKNOWN_APP)
    registration, detail = _app_parts(found)
    content = ET.tostring(registration, encoding="unicode") + ET.tostring(detail, encoding="unicode")
    return success(name, content)


def delete_application(name, state, op):
    if not _key_ok(state, op):
        return failure(name, *KEY_REFUSED)
    found = _find_app(state, _text(op, "ApplicationRegistration/No"), None)
    if found is None:
        return failure(name, *UNKNOWN_APP)
    state["applications"].remove(found)
    return success(name)


_handles("AppReqExtLogin", login)
_handles("AppReqExtLogout", logout)
_handles("AppReqExtRebootRemoteSetup", reboot)
_handles("AppReqExtGetApplicationList", application_list)
_handles("AppReqExtGetApplicationDetails", application_details)
_handles("AppReqExtDeleteApplication", delete_application)
