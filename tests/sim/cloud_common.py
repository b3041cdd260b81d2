"""Reply helpers shared by the cloud simulator's route modules."""
import json


class Reply:
    def __init__(self, status=200, body=b"", headers=None):
        self.status = status
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.headers = headers or []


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
