#!/usr/bin/python3
"""Drives the program's renderer with GUPnP's Python bindings, as a controller would.

Usage: gupnp_push.py INTERFACE LOCATION ORIGIN
LOCATION is the renderer's description URL; ORIGIN the base URL of a web
server holding song.mp3, clip.mp4 (each 20 s) and still.jpg. Pushes each with
DIDL-Lite metadata that states its duration, and checks what the renderer
answers: the duration before Play, PLAYING, a position that advances, Pause,
Seek, and a photo that reads PLAYING once shown. Prints one line per check
and exits non-zero when one failed.
"""
import sys
import time
from xml.sax.saxutils import escape, quoteattr

import gi

gi.require_version("GUPnP", "1.6")
from gi.repository import GLib, GObject, GUPnP  # noqa: E402

AVT = "urn:schemas-upnp-org:service:AVTransport:1"
failures = []


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok else ": " + str(detail)), flush=True)
    if not ok:
        failures.append(what)


def find_transport(interface, location, deadline=30):
    context = GUPnP.Context.new(interface, 0)
    point = GUPnP.ControlPoint.new(context, AVT)
    found = []

    def available(_point, proxy):
        if proxy.get_location() == location:
            found.append(proxy)

    point.connect("service-proxy-available", available)
    point.set_active(True)
    loop = GLib.MainContext.default()
    end = time.monotonic() + deadline
    while not found and time.monotonic() < end:
        loop.iteration(False)
        time.sleep(0.01)
    return (context, point, found[0]) if found else (context, point, None)


class Transport:
    def __init__(self, proxy):
        self.proxy = proxy

    def call(self, name, args=(), out=()):
        names = ["InstanceID"] + [k for k, _ in args]
        values = ["0"] + [v for _, v in args]
        action = GUPnP.ServiceProxyAction.new_from_list(name, names, values)
        self.proxy.call_action(action, None)
        # Reading the result raises the controller's error for a fault.
        ok, values = action.get_result_list(list(out), [GObject.TYPE_STRING] * len(out))
        return dict(zip(out, values))

    def wait(self, name, out, accept, deadline=30):
        end = time.monotonic() + deadline
        last = None
        while time.monotonic() < end:
            last = self.call(name, out=[out])[out]
            if accept(last):
                return True, last
            time.sleep(0.2)
        return False, last


def seconds(stamp):
    try:
        h, m, s = stamp.split(":")
        return int(h) * 3600 + int(m) * 60 + float(s)
    except (AttributeError, ValueError):
        return -1


def didl(title, cls, url, mime, duration=None):
    attrs = ' protocolInfo="http-get:*:%s:*"' % mime
    if duration:
        attrs += " duration=%s" % quoteattr(duration)
    return ('<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">'
            '<item id="1" parentID="0" restricted="1"><dc:title>%s</dc:title><upnp:class>%s</upnp:class>'
            '<res%s>%s</res></item></DIDL-Lite>' % (escape(title), cls, attrs, escape(url)))


def push(avt, title, cls, url, mime, duration=None):
    avt.call("SetAVTransportURI", [("CurrentURI", url),
                                  ("CurrentURIMetaData", didl(title, cls, url, mime, duration))])


def main():
    interface, location, origin = sys.argv[1:4]
    only = sys.argv[4:]
    _context, _point, proxy = find_transport(interface, location)
    if proxy is None:
        check(False, "GUPnP finds the renderer's AVTransport", location)
        return 1
    avt = Transport(proxy)

    for name, cls, mime in (("song.mp3", "object.item.audioItem.musicTrack", "audio/mpeg"),
                            ("clip.mp4", "object.item.videoItem", "video/mp4")):
        if only and name not in only:
            continue
        push(avt, "Pushed " + name, cls, origin + "/" + name, mime, "0:00:20.000")
        media = avt.call("GetMediaInfo", out=["MediaDuration"])["MediaDuration"]
        track = avt.call("GetPositionInfo", out=["TrackDuration"])["TrackDuration"]
        check(seconds(media) == 20 and seconds(track) == 20,
              name + ": MediaDuration and TrackDuration 0:00:20 once the push is answered", (media, track))
        ok, state = avt.wait("GetTransportInfo", "CurrentTransportState", lambda s: s == "STOPPED")
        check(ok, name + ": STOPPED until Play", state)
        avt.call("Play", [("Speed", "1")])
        ok, state = avt.wait("GetTransportInfo", "CurrentTransportState", lambda s: s == "PLAYING", 45)
        check(ok, name + ": PLAYING after Play", state)
        ok, rel = avt.wait("GetPositionInfo", "RelTime", lambda t: seconds(t) >= 2, 45)
        check(ok, name + ": RelTime advances", rel)
        media = avt.call("GetMediaInfo", out=["MediaDuration"])["MediaDuration"]
        check(seconds(media) == 20, name + ": MediaDuration while playing", media)
        if name == "clip.mp4":
            avt.call("Pause")
            ok, state = avt.wait("GetTransportInfo", "CurrentTransportState", lambda s: s == "PAUSED_PLAYBACK")
            check(ok, name + ": PAUSED_PLAYBACK after Pause", state)
            avt.call("Seek", [("Unit", "REL_TIME"), ("Target", "0:00:12")])
            ok, rel = avt.wait("GetPositionInfo", "RelTime", lambda t: 11 <= seconds(t) <= 14)
            check(ok, name + ": Seek to 0:00:12 moves the position", rel)
            avt.call("Play", [("Speed", "1")])
            ok, rel = avt.wait("GetPositionInfo", "RelTime", lambda t: seconds(t) >= 14, 45)
            check(ok, name + ": plays on from the seek target", rel)
        avt.call("Stop")
        ok, state = avt.wait("GetTransportInfo", "CurrentTransportState", lambda s: s == "STOPPED")
        check(ok, name + ": STOPPED after Stop", state)

    if not only or "bare" in only:
        # Metadata without a duration: the media tells it once opened, before Play.
        push(avt, "Pushed bare song", "object.item.audioItem.musicTrack", origin + "/song.mp3", "audio/mpeg")
        ok, media = avt.wait("GetMediaInfo", "MediaDuration", lambda t: seconds(t) == 20)
        check(ok, "song.mp3 without a DIDL duration: MediaDuration 0:00:20 once opened", media)
        avt.call("Stop")
        avt.wait("GetTransportInfo", "CurrentTransportState", lambda s: s == "STOPPED")

    if only and "still.jpg" not in only:
        return 1 if failures else 0
    push(avt, "Pushed still", "object.item.imageItem.photo", origin + "/still.jpg", "image/jpeg")
    # A photo plays while it is shown, whether or not the controller sends Play.
    ok, state = avt.wait("GetTransportInfo", "CurrentTransportState", lambda s: s == "PLAYING", 45)
    check(ok, "still.jpg: PLAYING once shown", state)
    avt.call("Play", [("Speed", "1")])
    ok, state = avt.wait("GetTransportInfo", "CurrentTransportState", lambda s: s == "PLAYING")
    check(ok, "still.jpg: PLAYING after Play", state)
    avt.call("Stop")
    return 1 if failures else 0


if __name__ == "__main__":
    status = main()
    print("%d checks failed" % len(failures), flush=True)
    sys.exit(status)
