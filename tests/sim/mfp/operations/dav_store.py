"""The MFP's WebDAV storage below /DAV/ on the http and https listeners, as
far as listing and deleting go: PROPFIND answers in the device's own form
(prefix D on every element, the directory content type
"httpd/unix-directory", a creation date on every entry), which the real test
servers do not give.  No login is asked for.

State:
    dav_entries  [{"href", "type", "creationdate", "lastmodified",
                   "length"?}]: the resources, folders with a trailing "/"
                  and the type "httpd/unix-directory"
    dav_extra    {path: [response XML text, ...]}: added as they are to the
                  listing of that path (odd hrefs, entries elsewhere)
    dav_deleted  [path, ...]: every DELETE that removed something

PROPFIND of a path lists the path itself and its direct children (the
device's default depth); DELETE removes the resource and everything below
it (204), or answers 404.
"""
from xml.sax.saxutils import escape

from simhttp import Reply

from .. import core, orbitapi

MULTISTATUS = '<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">{responses}</D:multistatus>'
RESPONSE = ("<D:response><D:href>{href}</D:href><D:propstat><D:prop>"
            "<D:getcontenttype>{type}</D:getcontenttype><D:creationdate>{creationdate}</D:creationdate>"
            "<D:getlastmodified>{lastmodified}</D:getlastmodified>{length}<D:resourcetype>{resourcetype}"
            "</D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>")
DIRECTORY = "httpd/unix-directory"


def response(entry):
    length = entry.get("length")
    return RESPONSE.format(
        href=escape(entry["href"]), type=escape(entry.get("type", "")),
        creationdate=escape(entry.get("creationdate", "")), lastmodified=escape(entry.get("lastmodified", "")),
        length="" if length is None else "<D:getcontentlength>%s</D:getcontentlength>" % escape(str(length)),
        resourcetype="<D:collection/>" if entry.get("type") == DIRECTORY else "")


def listed(entries, path):
    base = path if path.endswith("/") else path + "/"
    out = []
    for e in entries:
        href = e["href"]
        if href in (path, base, base.rstrip("/")):
            out.append(e)
        elif href.startswith(base):
            rest = href[len(base):].rstrip("/")
            if rest and "/" not in rest:
                out.append(e)
    return out


@orbitapi.path_handler("/DAV/")
def dav(sim, request):
    path = request.path
    if request.method == "PROPFIND":
        with sim.lock:
            entries = listed(sim.state.get("dav_entries", []), path)
            extra = list(sim.state.get("dav_extra", {}).get(path, []))
        if not entries and not extra:
            return Reply(404, "not found")
        body = MULTISTATUS.format(responses="".join(response(e) for e in entries) + "".join(extra))
        return core.xml_reply(body, 207)
    if request.method == "DELETE":
        base = path.rstrip("/") + "/"
        with sim.lock:
            entries = sim.state.get("dav_entries", [])
            kept = [e for e in entries if e["href"] not in (path, base, base.rstrip("/")) and
                    not e["href"].startswith(base)]
            removed = len(kept) != len(entries)
            if removed:
                sim.state["dav_entries"] = kept
                sim.state.setdefault("dav_deleted", []).append(path)
        return Reply(204) if removed else Reply(404, "not found")
    return Reply(405, "method not allowed")
