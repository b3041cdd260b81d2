"""Reply helpers shared by the cloud simulator's route modules."""
import json


from simhttp import Reply  # noqa: F401  (the route modules take it from here)


def json_reply(value, status=200):
    return Reply(status, json.dumps(value), [("Content-Type", "application/json")])


def query_value(query, name):
    """The percent-decoded value of name in a query ("+" stays "+")."""
    from urllib.parse import unquote
    for part in query.split("&"):
        key, _, value = part.partition("=")
        if key == name:
            return unquote(value, errors="strict")
    return None
