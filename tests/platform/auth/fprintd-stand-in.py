#!/usr/bin/python3
# The fingerprint service for the tests: owns net.reactivated.Fprint on the
# bus of DBUS_SYSTEM_BUS_ADDRESS (a private bus of the test's own) with a
# manager and at most one reader, and writes the name of every method called
# as one line to the log named on the command line ("ready" once it owns the
# name). The second argument is JSON: "device" (false: no reader), "fingers"
# (the user's enrolled fingers), "result" (the VerifyStatus that VerifyStart
# answers with, "none" for no answer at all).
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = 'net.reactivated.Fprint'
MANAGER = 'net.reactivated.Fprint.Manager'
DEVICE = 'net.reactivated.Fprint.Device'
DEVICE_PATH = '/net/reactivated/Fprint/Device/0'


class Log:
    def __init__(self, path):
        self.out = open(path, 'a')

    def call(self, name):
        self.out.write(name + '\n')
        self.out.flush()


class Manager(dbus.service.Object):
    def __init__(self, bus, log, params):
        super().__init__(bus, '/net/reactivated/Fprint/Manager')
        self.log = log
        self.params = params

    @dbus.service.method(MANAGER, out_signature='o')
    def GetDefaultDevice(self):
        self.log.call('GetDefaultDevice')
        if not self.params.get('device', True):
            raise dbus.exceptions.DBusException('No devices available', name=NAME + '.Error.NoSuchDevice')
        return dbus.ObjectPath(DEVICE_PATH)


class Device(dbus.service.Object):
    def __init__(self, bus, log, params):
        super().__init__(bus, DEVICE_PATH)
        self.log = log
        self.fingers = list(params.get('fingers', ['right-index-finger']))
        self.result = params.get('result', 'verify-match')

    @dbus.service.method(DEVICE, in_signature='s', out_signature='as')
    def ListEnrolledFingers(self, user):
        self.log.call('ListEnrolledFingers')
        if not self.fingers:
            raise dbus.exceptions.DBusException('No fingers enrolled', name=NAME + '.Error.NoEnrolledPrints')
        return dbus.Array(self.fingers, signature='s')

    @dbus.service.method(DEVICE, in_signature='s')
    def Claim(self, user):
        self.log.call('Claim')

    @dbus.service.method(DEVICE)
    def Release(self):
        self.log.call('Release')

    @dbus.service.method(DEVICE, in_signature='s')
    def VerifyStart(self, finger):
        self.log.call('VerifyStart')
        if self.result != 'none':
            GLib.idle_add(lambda: self.VerifyStatus(self.result, True) and False)

    @dbus.service.method(DEVICE)
    def VerifyStop(self):
        self.log.call('VerifyStop')

    @dbus.service.signal(DEVICE, signature='sb')
    def VerifyStatus(self, result, done):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    log = Log(sys.argv[1])
    params = json.loads(sys.argv[2]) if len(sys.argv) > 2 else {}
    bus = dbus.SystemBus()
    Manager(bus, log, params)
    if params.get('device', True):
        Device(bus, log, params)
    name = dbus.service.BusName(NAME, bus)
    log.call('ready')
    GLib.MainLoop().run()
    del name


if __name__ == '__main__':
    main()
