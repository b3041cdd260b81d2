"""The installer API of the cloud service: e-mail verification and MFP
registration.  Both want the store's Basic authentication (401 and an HTML
page without it).

State members used:
  "emails":   {address: {"valid": b, "exists": b}}  answers of verify-email;
              an address not listed is valid when it holds one "@" and no
              blank, and exists when it is in "accounts"
  "accounts": [address]
  "store_keys": {serial: key}  keys issued by register-mfps (else "K-" + serial)
  "register_error": {"id": n, "message": {k: v}}  register-mfps fails so
  "registered": [request body]  (written) every accepted registration
"""
import json

from cloud_common import Reply, json_reply, query_value

DEVICE_MEMBERS = {"mac_addr", "serial", "device_name", "bazar_ver", "xws_ver", "snmp_id", "family"}
REQUEST_MEMBERS = {"mfps", "site_url", "admin_email", "clean_install"}


def verify_email(sim, request):
    if not sim.check_basic(request):
        return sim.unauthorized()
    try:
        address = query_value(request.query, "email")
    except UnicodeDecodeError:
        address = None
    if address is None:
        return json_reply({"error": {"id": 2, "message": {"email": "missing"}}}, 400)
    answer = sim.state.get("emails", {}).get(address)
    if answer is None:
        answer = {"valid": address.count("@") == 1 and " " not in address,
                  "exists": address in sim.state.get("accounts", [])}
    return json_reply(answer)


def failure(ident, messages, status=400):
    return json_reply({"error": {"id": ident, "message": messages}}, status)


def register_mfps(sim, request):
    if not sim.check_basic(request):
        return sim.unauthorized()
    try:
        body = json.loads(request.body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return failure(1, {"body": "not JSON"})
    if not isinstance(body, dict) or set(body) != REQUEST_MEMBERS or not isinstance(body["mfps"], list):
        return failure(1, {"body": "not a registration"})
    for mfp in body["mfps"]:
        if not isinstance(mfp, dict) or set(mfp) != DEVICE_MEMBERS:
            return failure(1, {"mfps": "not a device record"})
    error = sim.state.get("register_error")
    if error is not None:
        return failure(error.get("id", 0), error.get("message", {}))
    if not isinstance(body["admin_email"], str) or "@" not in body["admin_email"]:
        return failure(3, {"admin_email": "invalid address"})
    sim.state.setdefault("registered", []).append(body)
    keys = sim.state.get("store_keys", {})
    return json_reply({"mfps": [{"mac_addr": m["mac_addr"], "serial": m["serial"],
                                 "dzb_key": keys.get(m["serial"], "K-" + m["serial"])}
                                for m in body["mfps"]]})


def register(sim):
    sim.route("GET", "/api-1/installer/verify-email", verify_email)
    sim.route("POST", "/api-1/installer/register-mfps", register_mfps)
