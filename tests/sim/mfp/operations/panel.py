"""Panel and device settings of the simulated MFP, and its extended device
information.

Operations: AppReqExtGetDeviceInfo, AppReqExtSetIcon (SOAP with
attachments), AppReqExtDeleteIcon, AppReqExtSetDeviceSetting,
AppReqExtGetDeviceSetting, AppReqExtSetCustomApplicationSetting and
AppReqExtGetCustomApplicationSetting.

State (merged by the tests through the control port; each key is set to its
start value when first needed):
    device_information  the fixture (fixtures/deviceinfo/<name>.xml) whose
                        text answers AppReqExtGetDeviceInfo ("calvendy-xws20")
    icons               registered icons by icon type ("1", "3"): {"no", "id",
                        "width", "height", "file_name", "file_b64"}
    device_settings     setting type code -> the section element as text
    app_button_name     the application button label ("APP")

Every operation but the device information and the label read needs an
AuthKey: the open session's key when the session module keeps one
(session_key), else any.  Failures answer ResultInfo 2:
    KEY_REFUSED       no AuthKey, or not the open session's key
    NO_ATTACHMENT     theSignedForm names no attached part
    NO_ICON           no icon of that type to delete
    BAD_SETTING       a setting type without its section, or unknown
Forced outcomes (orbit_outcomes) and scripts inject faults and errors.
"""
import base64
import email.parser
import email.policy
import os
import xml.etree.ElementTree as ET

from .. import core, orbitapi
from .outcomes import failure, operation_element, success

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures", "deviceinfo")

KEY_REFUSED = (2, "Invalid AuthKey.")
NO_ATTACHMENT = (5, "Attachment not found.")
NO_ICON = (6, "Icon not registered.")
BAD_SETTING = (7, "Invalid setting.")

# Setting type code -> section element of AppReqExtSetDeviceSetting.
SECTIONS = {"1": "LogoutSetting", "2": "ScreenSaverSetting", "3": "DefaultPanelSetting",
            "8": "PrintWithoutAuthSetting"}


def _start_values():
    return {
        "device_information": "calvendy-xws20",
        "icons": {},
        "device_settings": {
            "1": "<LogoutSetting><ConfirmationScreen>1</ConfirmationScreen></LogoutSetting>",
            "2": "<ScreenSaverSetting><Enable>1</Enable></ScreenSaverSetting>",
            "3": "<DefaultPanelSetting><DefaultPanelStatus>1</DefaultPanelStatus></DefaultPanelSetting>",
            "8": "<PrintWithoutAuthSetting><PrintWithoutAuth>1</PrintWithoutAuth></PrintWithoutAuthSetting>",
        },
        "app_button_name": "APP",
    }


def _local(tag):
    return tag.rsplit("}", 1)[-1]



def _text(element, path):
    found = element.find(path) if element is not None else None
    return (found.text or "") if found is not None else None


def _key_ok(state, op):
    key = _text(op, "OperatorInfo/AuthKey")
    if key is None:
        return False
    open_key = state.get("session_key")
    return open_key is None or key == open_key


def _parts(request):
    """The MIME parts of a multipart/related body: [(headers, bytes)]."""
    content_type = request.header("Content-Type") or ""
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + request.body)
    if not message.is_multipart():
        return []
    return [(part, part.get_payload(decode=True) or b"") for part in message.iter_parts()]


def _handles(name, handler, needs_key=True, multipart=False):
    """Registers handler(name, state, operation element, request) for the
    operation; it runs with the simulator's lock held, on its state."""
    @orbitapi.operation(name)
    def answer(sim, request):
        parts = _parts(request) if multipart else []
        soap = parts[0][1] if parts else request.body
        op = operation_element(soap, name)
        with sim.lock:
            for key, value in _start_values().items():
                sim.state.setdefault(key, value)
            if needs_key and not _key_ok(sim.state, op):
                return failure(name, *KEY_REFUSED)
            return handler(name, sim.state, op, parts)
    return answer


# --- Operations: each takes (name, state, operation element, MIME parts).

def device_information(name, state, op, parts):
    with open(os.path.join(FIXTURES, state["device_information"] + ".xml"), encoding="utf-8") as f:
        return core.xml_reply(f.read())


def set_icon(name, state, op, parts):
    wanted = _text(op, "theSignedForm")
    attached = [data for part, data in parts[1:] if (part.get("Content-ID") or "").strip("<>") == wanted]
    if not attached:
        return failure(name, *NO_ATTACHMENT)
    icon_type = _text(op, "IconType")
    icon = next((child for child in op if _local(child.tag).startswith("Application") and
                 _local(child.tag).endswith("Icon")), None)
    state["icons"][icon_type] = {
        "no": _text(op, "ApplicationRegistration/No"),
        "id": _text(op, "ApplicationRegistration/ID"),
        "element": _local(icon.tag) if icon is not None else None,
        "width": _text(icon, "Icon/Width"),
        "height": _text(icon, "Icon/Height"),
        "file_name": _text(op, "FileName"),
        "file_b64": base64.b64encode(attached[0]).decode("ascii"),
    }
    return success(name)


def delete_icon(name, state, op, parts):
    if state["icons"].pop(_text(op, "IconType"), None) is None:
        return failure(name, *NO_ICON)
    return success(name)


def set_device_setting(name, state, op, parts):
    code = _text(op, "SettingType")
    section = op.find(SECTIONS.get(code, "-"))
    if section is None:
        return failure(name, *BAD_SETTING)
    section.tail = None
    state["device_settings"][code] = ET.tostring(section, encoding="unicode")
    return success(name)


def get_device_setting(name, state, op, parts):
    section = state["device_settings"].get(_text(op, "SettingType"))
    if section is None:
        return failure(name, *BAD_SETTING)
    return success(name, section)


def set_custom_setting(name, state, op, parts):
    label = _text(op, "AppButton/Name")
    if label is None:
        return failure(name, *BAD_SETTING)
    state["app_button_name"] = label
    return success(name)


def get_custom_setting(name, state, op, parts):
    label = ET.Element("Name")
    label.text = state["app_button_name"]
    return success(name, "<AppButton>%s</AppButton>" % ET.tostring(label, encoding="unicode"))


_handles("AppReqExtGetDeviceInfo", device_information, needs_key=False)
_handles("AppReqExtSetIcon", set_icon, multipart=True)
_handles("AppReqExtDeleteIcon", delete_icon)
_handles("AppReqExtSetDeviceSetting", set_device_setting)
_handles("AppReqExtGetDeviceSetting", get_device_setting)
_handles("AppReqExtSetCustomApplicationSetting", set_custom_setting)
_handles("AppReqExtGetCustomApplicationSetting", get_custom_setting, needs_key=False)
