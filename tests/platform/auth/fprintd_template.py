"""A fingerprint service for the tests, on the bus given as the system bus.

Parameters (JSON): "device" (false: no reader), "fingers" (the user's
enrolled fingers), "result" (the VerifyStatus a VerifyStart answers with,
"none" for no answer at all). Every call is written to the mock's log.
"""
import dbus

BUS_NAME = "net.reactivated.Fprint"
MAIN_OBJ = "/net/reactivated/Fprint/Manager"
MAIN_IFACE = "net.reactivated.Fprint.Manager"
SYSTEM_BUS = True

DEVICE = "/net/reactivated/Fprint/Device/0"
DEVICE_IFACE = "net.reactivated.Fprint.Device"


def load(mock, parameters):
    if not parameters.get("device", True):
        mock.AddMethod(MAIN_IFACE, "GetDefaultDevice", "", "o",
                       "raise dbus.exceptions.DBusException('No devices available', "
                       "name='net.reactivated.Fprint.Error.NoSuchDevice')")
        return
    mock.AddMethod(MAIN_IFACE, "GetDefaultDevice", "", "o", "ret = dbus.ObjectPath('%s')" % DEVICE)
    fingers = list(parameters.get("fingers", ["right-index-finger"]))
    if fingers:
        list_code = "ret = dbus.Array(%r, signature='s')" % fingers
    else:
        list_code = ("raise dbus.exceptions.DBusException('No fingers enrolled', "
                     "name='net.reactivated.Fprint.Error.NoEnrolledPrints')")
    result = parameters.get("result", "verify-match")
    if result == "none":
        verify_code = ""
    else:
        verify_code = ("self.EmitSignal('%s', 'VerifyStatus', 'sb', ['%s', True])" % (DEVICE_IFACE, result))
    mock.AddObject(DEVICE, DEVICE_IFACE,
                   {"name": "Test reader", "scan-type": "press", "num-enroll-stages": dbus.Int32(5)},
                   [("ListEnrolledFingers", "s", "as", list_code),
                    ("Claim", "s", "", ""),
                    ("Release", "", "", ""),
                    ("VerifyStart", "s", "", verify_code),
                    ("VerifyStop", "", "", "")])
