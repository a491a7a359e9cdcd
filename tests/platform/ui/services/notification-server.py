#!/usr/bin/python3
# A small desktop notification server for tests: it owns
# org.freedesktop.Notifications on the bus of DBUS_SESSION_BUS_ADDRESS, writes
# every Notify call as one JSON line to the log named on the command line and
# answers with increasing ids. The test's own method org.lumivo.Test.Activate(id)
# emits ActionInvoked(id, "default"), as a click on the notification would.
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

IFACE = 'org.freedesktop.Notifications'


class Server(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, '/org/freedesktop/Notifications')
        self.log = log
        self.next_id = 1

    @dbus.service.method(IFACE, in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        nid = self.next_id
        self.next_id += 1
        self.log.write(json.dumps({
            'id': nid, 'app': str(app), 'summary': str(summary), 'body': str(body),
            'actions': [str(a) for a in actions], 'sound': str(hints.get('sound-name', '')),
        }) + '\n')
        self.log.flush()
        return dbus.UInt32(nid)

    @dbus.service.method(IFACE, out_signature='ssss')
    def GetServerInformation(self):
        return ('test-notifications', 'lumivo-tests', '1.0', '1.2')

    @dbus.service.method(IFACE, out_signature='as')
    def GetCapabilities(self):
        return ['actions', 'body', 'sound']

    @dbus.service.method(IFACE, in_signature='u')
    def CloseNotification(self, nid):
        self.NotificationClosed(nid, dbus.UInt32(3))

    @dbus.service.method('org.lumivo.Test', in_signature='u')
    def Activate(self, nid):
        self.ActionInvoked(nid, 'default')

    @dbus.service.signal(IFACE, signature='us')
    def ActionInvoked(self, nid, key):
        pass

    @dbus.service.signal(IFACE, signature='uu')
    def NotificationClosed(self, nid, reason):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    log = open(sys.argv[1], 'a')
    bus = dbus.SessionBus()
    name = dbus.service.BusName(IFACE, bus)
    Server(bus, log)
    log.write('ready\n')
    log.flush()
    GLib.MainLoop().run()
    del name


if __name__ == '__main__':
    main()
