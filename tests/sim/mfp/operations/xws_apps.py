"""XWS web service: the installed applications and the platform's debug mode.

State (JSON, set and read through the control port):
    xws_apps         [{"AppID", "Name", "Version", "AppType", "State",
                       "VendorName"}], in the order GetAppList lists them
    xws_remain_hdd   the RemainHDD text (default "2048")
    xws_debug_mode   "1" or "0", the last SetDebugMode
    xws_packages     {AppID: package bytes, base64}: what InstallApp received
    xws_restores     [{"AppID", "archive_b64"}]: every RestoreBackupData
    xws_failures     {operation: {"code": n, "details": text} or
                      {"fault": text}}: the operation fails so, every time

InstallApp and RestoreBackupData take a multipart/mixed body (boundary from
the Content-Type): the XML part first, the file second.  An unknown AppID
makes UninstallApp and RestoreBackupData fail with ResultCode 3.
"""
import base64
import re
from xml.sax.saxutils import escape

from simhttp import Reply

from .. import core, xws
from . import outcomes

ENVELOPE = ('<?xml version="1.0" encoding="utf-8"?>'
            '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"><SOAP-ENV:Body>'
            '<{op}Response xmlns="http://www.deskra.example/XWS/WebAPI">{result}{content}</{op}Response>'
            '</SOAP-ENV:Body></SOAP-ENV:Envelope>')
RESULT_OK = "<Result><ResultCode>1</ResultCode></Result>"
RESULT_ERROR = "<Result><ResultCode>{code}</ResultCode><ErrDetails>{details}</ErrDetails></Result>"
APP_INFO = ("<AppInfo><AppID>{AppID}</AppID><Name>{Name}</Name><Version>{Version}</Version>"
            "<AppType>{AppType}</AppType><State>{State}</State><VendorName>{VendorName}</VendorName></AppInfo>")
APP_FIELDS = ("AppID", "Name", "Version", "AppType", "State", "VendorName")


def ok(op, content=""):
    return core.xml_reply(ENVELOPE.format(op=op, result=RESULT_OK, content=content))


def error(op, code, details):
    return core.xml_reply(ENVELOPE.format(op=op, result=RESULT_ERROR.format(code=code, details=escape(details)),
                                          content=""))


def injected_failure(sim, op):
    failure = sim.get("xws_failures", {}).get(op)
    if failure is None:
        return None
    if "fault" in failure:
        return outcomes.fault(failure["fault"])
    return error(op, failure["code"], failure["details"])


def element_text(xml, name):
    """The text of the first element of this (unprefixed) name, unescaped."""
    m = re.search(rb"<" + name.encode() + rb">(.*?)</" + name.encode() + rb">", xml, re.S)
    if not m:
        return None
    text = m.group(1).decode("utf-8")
    return text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&apos;", "'") \
               .replace("&amp;", "&")


def multipart(request):
    """(XML part, file part) of a two-part body, or None when it is not one."""
    ctype = request.header("Content-Type") or ""
    m = re.search(r"boundary=([^;,\s]+)", ctype)
    if not m:
        return None
    delimiter = b"--" + m.group(1).encode()
    body = request.body
    if not body.startswith(delimiter + b"\r\n") or not body.endswith(b"\r\n" + delimiter + b"--"):
        return None
    inner = body[len(delimiter) + 2:-(len(delimiter) + 4)]
    parts = inner.split(b"\r\n" + delimiter + b"\r\n")
    if len(parts) != 2:
        return None
    out = []
    for part in parts:
        head, sep, content = part.partition(b"\r\n\r\n")
        if not sep:
            return None
        out.append(content)
    return out[0], out[1]


@xws.operation("GetAppList")
def get_app_list(sim, request):
    failed = injected_failure(sim, "GetAppList")
    if failed:
        return failed
    apps = "".join(APP_INFO.format(**{k: escape(a.get(k, "")) for k in APP_FIELDS}) for a in sim.get("xws_apps", []))
    remain = escape(sim.get("xws_remain_hdd", "2048"))
    return ok("GetAppList", "<RemainHDD>%s</RemainHDD><AppList>%s</AppList>" % (remain, apps))


@xws.operation("InstallApp")
def install_app(sim, request):
    failed = injected_failure(sim, "InstallApp")
    if failed:
        return failed
    parts = multipart(request)
    if parts is None:
        return error("InstallApp", 2, "Invalid request")
    xml, package = parts
    app = {k: element_text(xml, k) for k in ("AppID", "Name", "Version", "AppType", "VendorName")}
    if app["AppID"] is None:
        return error("InstallApp", 2, "Invalid request")
    app["State"] = "Installed"
    with sim.lock:
        apps = [a for a in sim.state.setdefault("xws_apps", []) if a.get("AppID") != app["AppID"]]
        sim.state["xws_apps"] = apps + [app]
        sim.state.setdefault("xws_packages", {})[app["AppID"]] = base64.b64encode(package).decode("ascii")
    return ok("InstallApp")


@xws.operation("UninstallApp")
def uninstall_app(sim, request):
    failed = injected_failure(sim, "UninstallApp")
    if failed:
        return failed
    appid = element_text(request.body, "AppID") or ""
    with sim.lock:
        apps = sim.state.setdefault("xws_apps", [])
        kept = [a for a in apps if a.get("AppID") != appid]
        if len(kept) == len(apps):
            found = False
        else:
            found = True
            sim.state["xws_apps"] = kept
    if not found:
        return error("UninstallApp", 3, "Application not found")
    return ok("UninstallApp")


@xws.operation("RestoreBackupData")
def restore_backup_data(sim, request):
    failed = injected_failure(sim, "RestoreBackupData")
    if failed:
        return failed
    parts = multipart(request)
    if parts is None:
        return error("RestoreBackupData", 2, "Invalid request")
    xml, archive = parts
    appid = element_text(xml, "AppID") or ""
    with sim.lock:
        known = any(a.get("AppID") == appid for a in sim.state.get("xws_apps", []))
        if known:
            sim.state.setdefault("xws_restores", []).append(
                {"AppID": appid, "archive_b64": base64.b64encode(archive).decode("ascii")})
    if not known:
        return error("RestoreBackupData", 3, "Application not found")
    return ok("RestoreBackupData")


@xws.operation("SetDebugMode")
def set_debug_mode(sim, request):
    failed = injected_failure(sim, "SetDebugMode")
    if failed:
        return failed
    mode = element_text(request.body, "Mode")
    if mode not in ("0", "1"):
        return error("SetDebugMode", 2, "Invalid mode")
    with sim.lock:
        sim.state["xws_debug_mode"] = mode
    return ok("SetDebugMode")
