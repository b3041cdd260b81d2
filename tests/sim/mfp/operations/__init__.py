"""Modules that register OrbitAPI and XWS operations: one line each."""
from . import session  # noqa: F401  login with panel lock, logout, reboot, application list, details, removal
from . import outcomes  # noqa: F401  device reply forms, forced outcomes (orbit_outcomes)
from . import dav_store  # noqa: F401  WebDAV listing and delete below /DAV/
from . import remote_setup  # noqa: F401  AppReqExtSetRemoteSetup
from . import xws_apps  # noqa: F401  XWS GetAppList, InstallApp, UninstallApp, RestoreBackupData, SetDebugMode
from . import panel  # noqa: F401  device information, icons, device settings, application button label
from . import ryx_settings  # noqa: F401  AppReqExtGetRemoteSetup, AppReqExtSetCertificate
from . import browser_certificates  # noqa: F401  browser certificate list, removal, installation
from . import registration  # noqa: F401  AppReqExtSetApplication, AppReqExtSetApplicationDetails


def start_state():
    """What the operations' state holds when the MFP starts, beside core.Sim's."""
    return browser_certificates.start_state()
