"""OrbitAPI remote-setup writes (AppReqExtSetRemoteSetup).

State:
    remote_setup_reboot    the RebootType text of the answer (default "3")
    remote_setup_sections  the sections written, in order: the XML text of
                           each request after OperatorInfo
Failures are forced as for every operation (outcomes: "orbit_outcomes").
A write without an AuthKey (no locked session) is answered with Code 999.
Every write also changes the settings that AppReqExtGetRemoteSetup reports
(ryx_settings.apply_sections).
"""
import re
from xml.sax.saxutils import escape

from .. import orbitapi
from . import outcomes, ryx_settings

OPERATION = "AppReqExtSetRemoteSetup"
_SECTION = re.compile(rb"</OperatorInfo>(.*)</api:AppReqExtSetRemoteSetup>", re.S)


@orbitapi.operation(OPERATION)
def set_remote_setup(sim, request):
    if b"<AuthKey>" not in request.body:
        return outcomes.failure(OPERATION, 999, "MFP not locked.")
    m = _SECTION.search(request.body)
    with sim.lock:
        sim.state.setdefault("remote_setup_sections", []).append(m.group(1).decode("utf-8") if m else "")
        ryx_settings.apply_sections(sim.state, sim.state["remote_setup_sections"][-1])
        reboot = sim.state.get("remote_setup_reboot", "3")
    return outcomes.success(OPERATION, "<RebootType>%s</RebootType>" % escape(reboot), result=1)
