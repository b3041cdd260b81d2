"""Status callback receiver: POST /callback (and anything below /callback/)
answers 200 with the body "ok"; the posts are in the request records, in the
order they arrived.  The reply can be changed with the state member
"callback_reply": {"status": S, "body": B}."""
from cloud_common import Reply


def receive(sim, request):
    reply = sim.state.get("callback_reply", {})
    return Reply(reply.get("status", 200), reply.get("body", "ok"), [("Content-Type", "text/plain")])


def register(sim):
    sim.route("POST", "/callback", receive)
    sim.route("POST", "/callback/", receive)
