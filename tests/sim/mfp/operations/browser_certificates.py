"""The MFP web browser's certificates: AppReqExtGetBrowserCertificateList,
AppReqExtDeleteBrowserCertificate and AppReqExtSetBrowserCertificate (a
multipart/related request whose second part is the certificate in Base64).

State ("browser_certificates", from fixtures/ryx/browser-certificates.xml at
start, start_state): [{"type": "1", "entry": the BrowserCertificateDetails
text}, ...].
    browser_certificates_installed  the certificate bytes of every install,
                                    Base64, in order
Every operation needs an AuthKey (999 without).  A removal of an unknown ID
answers UNKNOWN_CERTIFICATE; an install whose body is not a two-part
multipart/related message with the document first answers BAD_ATTACHMENT.
An installed certificate gets the next free ID and a serial number made of
the first eight bytes of its SHA-256 digest, in upper-case hexadecimal digits
as the MFP lists serial numbers.
"""
import base64
import hashlib
import os
import re
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

from .. import orbitapi
from .outcomes import failure, is_locked, operation_element, success

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures", "ryx")

UNKNOWN_CERTIFICATE = (31, "Certificate not found.")
BAD_ATTACHMENT = (32, "Attachment missing.")


def _start():
    root = ET.parse(os.path.join(FIXTURES, "browser-certificates.xml")).getroot()
    out = []
    for cert in root.findall("Certificate"):
        entry = cert.find("BrowserCertificateDetails")
        entry.tail = None
        out.append({"type": cert.get("type"), "entry": ET.tostring(entry, encoding="unicode")})
    return out


def start_state():
    """The browser certificates the MFP starts with, listed in its state
    from the start."""
    return {"browser_certificates": _start()}


def _certificates(state):
    return state.setdefault("browser_certificates", _start())


def _id(cert):
    return ET.fromstring(cert["entry"]).findtext("CertificateID")



@orbitapi.operation("AppReqExtGetBrowserCertificateList")
def get_list(sim, request):
    op = operation_element(request.body, request.operation)
    if not is_locked(op):
        return failure(request.operation, 999, "MFP not locked.")
    wanted = op.findtext("CertificateType")
    with sim.lock:
        entries = [c["entry"] for c in _certificates(sim.state) if c["type"] == wanted]
    return success(request.operation, "<BrowserCertificateList>%s</BrowserCertificateList>" % "".join(entries))


@orbitapi.operation("AppReqExtDeleteBrowserCertificate")
def delete(sim, request):
    op = operation_element(request.body, request.operation)
    if not is_locked(op):
        return failure(request.operation, 999, "MFP not locked.")
    wanted = op.findtext("CertificateID")
    with sim.lock:
        certs = _certificates(sim.state)
        for cert in certs:
            if _id(cert) == wanted:
                certs.remove(cert)
                return success(request.operation)
    return failure(request.operation, *UNKNOWN_CERTIFICATE)


def _parts(request):
    """The (headers text, content) of each part of a multipart/related body."""
    m = re.search(r'boundary="([^"]+)"', request.header("Content-Type") or "")
    if not m:
        return []
    delimiter = b"--" + m.group(1).encode("ascii")
    chunks = request.body.split(delimiter)
    parts = []
    for chunk in chunks[1:]:
        if chunk.startswith(b"--"):
            break
        head, _, content = chunk.lstrip(b"\r\n").partition(b"\n\n")
        if not _:
            head, _, content = chunk.lstrip(b"\r\n").partition(b"\r\n\r\n")
        parts.append((head.decode("latin-1"), content.strip(b"\r\n")))
    return parts


@orbitapi.operation("AppReqExtSetBrowserCertificate")
def install(sim, request):
    name = request.operation
    parts = _parts(request)
    if len(parts) != 2:
        return failure(name, *BAD_ATTACHMENT)
    op = operation_element(parts[0][1], name)
    if not is_locked(op):
        return failure(name, 999, "MFP not locked.")
    reference = op.findtext("theSignedForm") or ""
    if "Content-ID: " + reference not in parts[1][0]:
        return failure(name, *BAD_ATTACHMENT)
    try:
        data = base64.b64decode(b"".join(parts[1][1].split()), validate=True)
    except ValueError:
        return failure(name, *BAD_ATTACHMENT)
    with sim.lock:
        certs = _certificates(sim.state)
        number = max([int(_id(c)) for c in certs] + [0]) + 1
        serial = hashlib.sha256(data).digest()[:8].hex().upper()
        entry = ("<BrowserCertificateDetails><CertificateID>%d</CertificateID><Enable>2</Enable>"
                 "<IssuerDN><CommonName>Installed</CommonName><OrganizationalUnit>CA</OrganizationalUnit>"
                 "<Organization>Sim</Organization><Country>US</Country></IssuerDN>"
                 "<SubjectDN><CommonName>%s</CommonName><OrganizationalUnit>Web</OrganizationalUnit>"
                 "<Organization>Sim</Organization><Country>US</Country></SubjectDN><SerialNumber>%s</SerialNumber>"
                 "<Validity><Year>2036</Year><Month>1</Month><Day>1</Day><Hour>0</Hour><Minute>0</Minute>"
                 "<Second>0</Second></Validity></BrowserCertificateDetails>"
                 % (number, escape(op.findtext("FileName") or ""), serial))
        certs.append({"type": op.findtext("CertificateType"), "entry": entry})
        sim.state.setdefault("browser_certificates_installed", []).append(base64.b64encode(data).decode("ascii"))
    return success(name)
