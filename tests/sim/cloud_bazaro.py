"""The cloud service's region list, account-link (colony) upload and device
release.

State members used:
  "region":  the JSON value a master server answers to /region/sites
             (default: this service's own URL as the only site)
  "colonies": [{"sno", "email", "content_type", "body_hex"}]  (written) every upload
  "release_reply": the JSON value the release answers (default {"success": true})
  "released": [request body]  (written) every release with the store's Basic
              authentication and a body of the expected shape
"""
import json

from cloud_common import Reply, json_reply, query_value


def region_sites(sim, request):
    region = sim.state.get("region")
    if region is None:
        return json_reply({"region_site": "self", "region_site_list": ["self"]})
    return json_reply(region)


def colonize(sim, request):
    try:
        entry = {"sno": query_value(request.query, "sno"), "email": query_value(request.query, "email")}
    except UnicodeDecodeError:
        return json_reply({"success": False, "error": "query not UTF-8"}, 400)
    entry["content_type"] = request.header("Content-Type")
    entry["body_hex"] = request.body.hex()
    sim.state.setdefault("colonies", []).append(entry)
    return json_reply({"success": True})


def unregister_mfps(sim, request):
    if not sim.check_basic(request):
        return sim.unauthorized()
    try:
        body = json.loads(request.body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return json_reply({"success": False}, 400)
    mfps = body.get("mfps") if isinstance(body, dict) else None
    if not isinstance(mfps, list) or any(not isinstance(m, dict) or set(m) != {"serial", "mac_addr"} for m in mfps):
        return json_reply({"success": False}, 400)
    sim.state.setdefault("released", []).append(body)
    return json_reply(sim.state.get("release_reply", {"success": True}))


def register(sim):
    sim.route("GET", "/region/sites", region_sites)
    sim.route("POST", "/api-1/zarvo/colonize", colonize)
    sim.route("POST", "/api-1/installer/unregister-mfps", unregister_mfps)
