"""The update service of the cloud service: the installer's version checks
(HEAD) and downloads (GET) under api-1/installer/.  Every request wants the
store's Basic authentication (401 without it) and the installer's
User-Agent "deskra-bazaro-installer/<version>" whose version matches the
Basic user name "dZBInstaller-v<version>" (400 otherwise).

State members used ("installer" for api-1/installer/update, "package" for
api-1/installer/package):
  "<kind>_check":    {"status": n (default 204), "headers": [[n, v]]}
                     the HEAD reply; the headers as given, so that a test can
                     name "X-Version-Number" in any letter case, twice or not
  "<kind>_download": {"status": n (default 200), "body_b64": file,
                      "content_type": t, "gzip": b, "encoding": e, "chunk": n,
                      "redirects": n, "redirect_to": base URL,
                      "stall_after": bytes, "stall": secs}
                     the GET reply; "redirects" answers 302 that many times
                     first (the hops count down in the query's "hop"), to
                     "redirect_to" when given (another host); "gzip"
                     compresses the file, "encoding" names the
                     Content-Encoding of a file sent as it is (a gzip stream
                     made by the test)
"""
import base64
import gzip

from cloud_common import Reply, query_value

KINDS = {"/api-1/installer/update": "installer", "/api-1/installer/package": "package"}


def version_of_user(request):
    value = request.header("Authorization") or ""
    try:
        user = base64.b64decode(value[6:], validate=True).decode("latin-1").partition(":")[0]
    except Exception:
        return None
    return user[len("dZBInstaller-v"):]


def refused(sim, request):
    if not sim.check_basic(request):
        return sim.unauthorized()
    if request.header("User-Agent") != "deskra-bazaro-installer/" + version_of_user(request):
        return Reply(400, "bad user agent")
    return None


def without_hop(query):
    return "&".join(p for p in query.split("&") if not p.startswith("hop="))


def check(sim, request):
    answer = refused(sim, request)
    if answer is not None:
        return answer
    spec = sim.state.get(KINDS[request.path] + "_check", {})
    return Reply(spec.get("status", 204), b"", [tuple(h) for h in spec.get("headers", [])])


def download(sim, request):
    spec = sim.state.get(KINDS[request.path] + "_download", {})
    hop = query_value(request.query, "hop")
    # A hop to another host gets no credentials and is served without them.
    if hop is None or "redirect_to" not in spec:
        answer = refused(sim, request)
        if answer is not None:
            return answer
    hops_left = spec.get("redirects", 0) if hop is None else int(hop)
    if hops_left > 0:
        target = "%s%s?%s&hop=%d" % (spec.get("redirect_to", ""), request.path, without_hop(request.query),
                                     hops_left - 1)
        return Reply(302, "", [("Location", target)])
    body = base64.b64decode(spec.get("body_b64", ""))
    headers = [("Content-Type", spec.get("content_type", "application/octet-stream"))]
    if spec.get("gzip"):
        body = gzip.compress(body)
        headers.append(("Content-Encoding", "gzip"))
    elif "encoding" in spec:
        headers.append(("Content-Encoding", spec["encoding"]))
    return Reply(spec.get("status", 200), body, headers, chunk=spec.get("chunk", 0),
                 stall_after=spec.get("stall_after"), stall=spec.get("stall", 0))


def register(sim):
    for path in KINDS:
        sim.route("HEAD", path, check)
        sim.route("GET", path, download)
