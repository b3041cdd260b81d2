"""XWS web service: SOAP posts to /XWS/WebAPI over TLS behind Digest login."""
from simhttp import Reply

from . import core

# Operation name (the last part of the SOAPAction) -> handler(sim, request).
OPERATIONS, operation = core.operation_table()

PATH = "/XWS/WebAPI"


def operation_of(request):
    action = (request.header("SOAPAction") or "").strip('"')
    return action.rsplit("/", 1)[-1] if action else ""


def answer(sim, request):
    if request.method != "POST" or request.path != PATH:
        return Reply(404, "not found")
    handler = OPERATIONS.get(request.operation)
    if handler is None:
        return core.soap_fault("SOAP-ENV:Client", "Unknown operation " + request.operation)
    return handler(sim, request)
