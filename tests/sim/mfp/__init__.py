"""Simulated Deskra MFP.

Listeners, all on one loopback address (one per test, so the device's fixed
ports can be used in parallel runs):

    http   (--http-port,  80 on a real MFP): OrbitAPI posts to /OrbitAPI and
           the device description (GET /OrbitAPI/DeviceDescription/; state
           "description", and "description_ssl" once the device API was
           switched to SSL, see orbitapi.description)
    https  (--https-port, 443): the same over TLS
    xws    (--xws-port,   8091): XWS web-service posts to /XWS/WebAPI over TLS,
           behind HTTP Digest login as state["xws_user"] / state["xws_password"]
    control (--control-port, plain HTTP, bound last): for the tests only

Control requests (JSON bodies):

    GET  /requests   every request the listeners got, in order:
                     [{"listener", "method", "path", "query",
                       "headers": [[n, v], ...], "body_b64", "operation"}]
                     ("operation": the OrbitAPI operation element's name or
                     the XWS SOAPAction's last part; "" for others)
    POST /clear      forgets the recorded requests
    GET  /state      the device's state
    POST /state      merges a JSON object into the state
    POST /script     a scripted reply, used in place of the normal answer:
                     {"listener"?, "method"?, "path"?, "operation"?  -- what it
                      answers (every given field must match),
                      "status"?, "headers"? [[n, v]], "body"? (text) or
                      "body_b64"?, "delay"? (seconds before answering),
                      "reset"? (close the connection without a reply),
                      "before_login"? (XWS: answer without the Digest login),
                      "count"? (default 1, -1 for ever)}
                     The first matching script, in the order given, answers.
    POST /quit       stops the simulator

Operations: OrbitAPI and XWS operations are handled by functions registered
in mfp.orbitapi.OPERATIONS and mfp.xws.OPERATIONS, keyed by operation name.
A new module in mfp/operations/ registers its handlers with the decorators
orbitapi.operation("Name") / xws.operation("Name") and is listed once in
mfp/operations/__init__.py.  A handler gets (sim, request) and returns a
Reply; unknown operations answer with a SOAP fault.  Other services of the
http and https listeners (the WebDAV storage below /DAV/) register a path
prefix with orbitapi.path_handler("/prefix/").
"""
