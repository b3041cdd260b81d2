"""HTTP Digest login (RFC 2617, MD5) as the MFP's XWS web service asks it."""
import hashlib
import secrets


def _h(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def challenge(sim):
    """A fresh WWW-Authenticate value; the nonce is remembered."""
    nonce = secrets.token_hex(16)
    opaque = secrets.token_hex(8)
    with sim.lock:
        sim.nonces.add(nonce)
        realm = sim.state["xws_realm"]
    return 'Digest realm="%s", nonce="%s", qop="auth", opaque="%s", algorithm=MD5' % (realm, nonce, opaque)


def parse_authorization(value):
    """The parameters of a Digest Authorization value (quoted or not)."""
    scheme, _, rest = value.partition(" ")
    if scheme.lower() != "digest":
        return None
    params, i = {}, 0
    while i < len(rest):
        while i < len(rest) and rest[i] in " ,":
            i += 1
        eq = rest.find("=", i)
        if eq < 0:
            break
        key = rest[i:eq].strip()
        i = eq + 1
        if i < len(rest) and rest[i] == '"':
            end = rest.find('"', i + 1)
            end = len(rest) if end < 0 else end
            params[key] = rest[i + 1:end]
            i = end + 1
        else:
            end = rest.find(",", i)
            end = len(rest) if end < 0 else end
            params[key] = rest[i:end].strip()
            i = end
    return params


def verify(sim, request):
    """True when the request carries a valid Digest login for the XWS account."""
    value = request.header("Authorization")
    p = parse_authorization(value) if value else None
    if not p:
        return False
    with sim.lock:
        user, password = sim.state["xws_user"], sim.state["xws_password"]
        realm = sim.state["xws_realm"]
        known_nonce = p.get("nonce") in sim.nonces
    if p.get("username") != user or p.get("realm") != realm or not known_nonce:
        return False
    if p.get("uri") != request.path:
        return False
    ha1 = _h("%s:%s:%s" % (user, realm, password))
    ha2 = _h("%s:%s" % (request.method, p["uri"]))
    if p.get("qop") == "auth":
        expected = _h(":".join([ha1, p["nonce"], p.get("nc", ""), p.get("cnonce", ""), "auth", ha2]))
    else:
        expected = _h("%s:%s:%s" % (ha1, p["nonce"], ha2))
    return secrets.compare_digest(expected, p.get("response", ""))
