"""OrbitAPI: SOAP posts to /OrbitAPI on the http and https listeners, and
the device description document."""
from simhttp import Reply

from . import core
from .operations import outcomes

# Operation name (the element inside the SOAP Body) -> handler(sim, request).
OPERATIONS, operation = core.operation_table()

DESCRIPTION_PATH = "/OrbitAPI/DeviceDescription/"

# Path prefix -> handler(sim, request): the device's other services on these
# listeners (its WebDAV storage below /DAV/).
PATH_HANDLERS, path_handler = core.operation_table()


def description(sim):
    """The device description.  Once a remote-setup write has switched the
    device API (an OrbitAPISetting section) while the state holds
    "description_ssl", the old description still answers "ssl_switch_polls"
    reads (default 2); from then on "description_ssl" replaces it."""
    with sim.lock:
        state = sim.state
        left = state.get("ssl_polls_left")
        if left is not None:
            if left <= 0:
                state["description"] = state.pop("description_ssl", state.get("description"))
                del state["ssl_polls_left"]
            else:
                state["ssl_polls_left"] = left - 1
        return state.get("description")


def answer(sim, request):
    if request.method == "GET" and request.path == DESCRIPTION_PATH:
        text = description(sim)
        if text is None:
            return Reply(404, "no device description set")
        return core.xml_reply(text)
    for prefix, handler in PATH_HANDLERS.items():
        if request.path.startswith(prefix):
            return handler(sim, request)
    if request.method != "POST" or request.path != "/OrbitAPI":
        return Reply(404, "not found")
    forced = outcomes.forced(sim, request)
    if forced is not None:
        return forced
    handler = OPERATIONS.get(request.operation)
    if handler is None:
        return core.soap_fault("SOAP-ENV:Client", "Unknown operation " + request.operation)
    return handler(sim, request)
