"""OrbitAPI remote-setup settings query (AppReqExtGetRemoteSetup) and the
certificate setting (AppReqExtSetCertificate).

State ("ryx", set to its start value when first needed; a test's POST /state
with "ryx" replaces the whole object, and the keys it leaves out take their
start values again):
    ryx["tcp"]          {"Enable", "UseSsl", "PortNo", "SslPortNo"} texts
    ryx["dav"]          {"Enable", "UseSslSettingType"} or None
    ryx["auto_reset"]   {"PriorityFunction" (or None), "Enable", "Time"}
    ryx["sound"]        the sound Enable text
    ryx["clock"]        {"Year", "Month", "Day", "Hour", "Minute", "TzHour", "TzMinute"}
    ryx["xws"]          {"SettingEnable", "WebServerPortNo", "ClientSocketEnable",
                         "ApplicationPortNo" (or None)} or None
    ryx["kiosk"]        {"Enable", "BootApplicationNo", "MfpEnable"} or None
    ryx["browser"]      the web browser's Enable text, or None
    ryx["certificates"] the certificate sections, each "legacy" or "new"
                        (fixtures/ryx/certificate-<shape>.xml)
    ryx["security_mode"] the SecurityModeType text of every certificate section
    ryx["orbitapi"]     the last OrbitAPISetting written ({"PortNo", "SslPortNo", "UseSsl"});
                        such a write starts the switch of the device
                        description to "description_ssl" (orbitapi.description)
    certificate_creating_polls  how many settings queries answer (59,
                        "CertificateCreating") after a creation (default 3)
    certificate_shape   the shape of the created certificate (default "new")
    certificate_creating  the queries still to answer so (internal)

The remote-setup writes (remote_setup.py) change these settings through
apply_sections.  A creation (CertificationSettingType 1) while one is under
way answers (59, "CertificateCreating") too; setting type 7 sets the security
mode to the request's SecurityModeType.  Both need an AuthKey (999 without).
"""
import copy
import os
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

from .. import orbitapi
from .outcomes import failure, is_locked, operation_element, success

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures", "ryx")

CREATING = (59, "CertificateCreating")

START = {
    "tcp": {"Enable": "2", "UseSsl": "1", "PortNo": "59158", "SslPortNo": "59159"},
    "dav": {"Enable": "2", "UseSslSettingType": "1"},
    "auto_reset": {"PriorityFunction": None, "Enable": "2", "Time": "60"},
    "sound": "2",
    "clock": {"Year": "2026", "Month": "12", "Day": "17", "Hour": "9", "Minute": "30", "TzHour": "1",
              "TzMinute": "0"},
    "xws": {"SettingEnable": "1", "WebServerPortNo": "8090", "ClientSocketEnable": "2",
            "ApplicationPortNo": "8091"},
    "kiosk": {"Enable": "1", "BootApplicationNo": None, "MfpEnable": None},
    "browser": "2",
    "certificates": [],
    "security_mode": "1",
    "orbitapi": None,
}


def settings(state):
    """The settings in the state, set to their start value when missing."""
    ryx = state.setdefault("ryx", {})
    for key, value in START.items():
        ryx.setdefault(key, copy.deepcopy(value))
    return ryx


def _fixture(name):
    with open(os.path.join(FIXTURES, name), encoding="utf-8") as f:
        return f.read().strip()


def _element(name, content):
    return "<%s>%s</%s>" % (name, content, name)


def _texts(names, values):
    return "".join(_element(n, escape(values[n])) for n in names if values.get(n) is not None)


def remote_setup_reply(ryx):
    parts = [_element("TcpSocketSetting", _texts(("Enable", "UseSsl", "PortNo", "SslPortNo"), ryx["tcp"]))]
    for shape in ryx["certificates"]:
        parts.append(_fixture("certificate-%s.xml" % shape).replace("{mode}", escape(ryx["security_mode"])))
    if ryx["dav"] is not None:
        parts.append(_element("WebDAVSetting", _texts(("Enable", "UseSslSettingType"), ryx["dav"])))
    reset = ryx["auto_reset"]
    parts.append(_element("SystemAutoResetSetting", _texts(("PriorityFunction",), reset) +
                          _element("AutoReset", _texts(("Enable", "Time"), reset))))
    parts.append(_element("SoundSetting", _element("Enable", escape(ryx["sound"]))))
    clock = ryx["clock"]
    parts.append(_element("DateTimeSetting", _texts(("Year", "Month", "Day", "Hour", "Minute"), clock) +
                          _element("TimeZone", _element("Hour", escape(clock["TzHour"])) +
                                   _element("Minute", escape(clock["TzMinute"])))))
    if ryx["xws"] is not None:
        parts.append(_element("XWSSetting", _texts(
            ("SettingEnable", "WebServerPortNo", "ClientSocketEnable", "ApplicationPortNo"), ryx["xws"])))
    kiosk = ryx["kiosk"]
    if kiosk is not None:
        mfp = _element("MfpBasicFunction", _element("Enable", escape(kiosk["MfpEnable"]))) \
            if kiosk.get("MfpEnable") is not None else ""
        parts.append(_element("SpecifiedApplicationMode", _texts(("Enable", "BootApplicationNo"), kiosk) + mfp))
    if ryx["browser"] is not None:
        parts.append(_element("WebBrowserEnableSetting", _element("Enable", escape(ryx["browser"]))))
    return _element("RemoteSetupSetting", "".join(parts))


def _child_texts(element, names):
    return {n: element.findtext(n) for n in names if element.find(n) is not None}


def apply_sections(state, sections_text):
    """Applies the sections of one AppReqExtSetRemoteSetup request."""
    try:
        root = ET.fromstring("<Sections>%s</Sections>" % sections_text)
    except ET.ParseError:
        return
    ryx = settings(state)
    for xws in root.iter("XWSSetting"):
        ryx["xws"] = dict(ryx["xws"] or START["xws"], **_child_texts(
            xws, ("SettingEnable", "WebServerPortNo", "ClientSocketEnable", "ApplicationPortNo")))
    for dav in root.iter("WebDAVSetting"):
        ryx["dav"] = dict(ryx["dav"] or START["dav"], **_child_texts(dav, ("Enable", "UseSslSettingType")))
    for reset in root.iter("SystemAutoResetSetting"):
        values = _child_texts(reset, ("PriorityFunction",))
        auto = reset.find("AutoReset")
        if auto is not None:
            values.update(_child_texts(auto, ("Enable", "Time")))
        ryx["auto_reset"].update(values)
    for orbit in root.iter("OrbitAPISetting"):
        values = _child_texts(orbit, ("PortNo", "SslPortNo", "UseSsl"))
        if values:
            ryx["orbitapi"] = values
            if "description_ssl" in state:  # the description follows after a few reads (orbitapi.description)
                state["ssl_polls_left"] = int(state.get("ssl_switch_polls", 2))
    for kiosk in root.iter("SpecifiedApplicationMode"):
        current = ryx["kiosk"] or dict(START["kiosk"])
        current.update(_child_texts(kiosk, ("Enable", "BootApplicationNo")))
        ryx["kiosk"] = current



@orbitapi.operation("AppReqExtGetRemoteSetup")
def get_remote_setup(sim, request):
    name = request.operation
    op = operation_element(request.body, request.operation)
    if not is_locked(op):
        return failure(name, 999, "MFP not locked.")
    with sim.lock:
        ryx = settings(sim.state)
        if sim.state.get("certificate_creating", 0) > 0:
            sim.state["certificate_creating"] -= 1
            if sim.state["certificate_creating"] == 0:
                ryx["certificates"].append(sim.state.get("certificate_shape", "new"))
            return failure(name, *CREATING)
        return success(name, remote_setup_reply(ryx))


@orbitapi.operation("AppReqExtSetCertificate")
def set_certificate(sim, request):
    name = request.operation
    op = operation_element(request.body, request.operation)
    if not is_locked(op):
        return failure(name, 999, "MFP not locked.")
    setting_type = op.findtext("CertificationSettingType")
    with sim.lock:
        ryx = settings(sim.state)
        if setting_type == "1":
            if sim.state.get("certificate_creating", 0) > 0:
                return failure(name, *CREATING)
            polls = int(sim.state.get("certificate_creating_polls", 3))
            if polls > 0:
                sim.state["certificate_creating"] = polls
            else:
                ryx["certificates"].append(sim.state.get("certificate_shape", "new"))
            ryx["security_mode"] = op.findtext("SecurityModeType") or ryx["security_mode"]
            return success(name, "<RebootType>3</RebootType>", result=1)
        if setting_type == "7":
            ryx["security_mode"] = op.findtext("SecurityModeType") or ryx["security_mode"]
            return success(name, "<RebootType>2</RebootType>", result=1)
    return failure(name, 21, "Unsupported certificate setting type.")
