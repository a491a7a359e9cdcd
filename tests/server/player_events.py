#!/usr/bin/python3
"""A phone-like controller against the built-in renderer while the player
screen is its delegate: subscribes to AVTransport's events and pushes, plays,
pauses, mutes and seeks, reading what GetTransportInfo, GetPositionInfo,
GetMediaInfo and LastChange say at each step. Serves the media itself (by
extension, and under names without one with only a Content-Type).

Usage: player_events.py DESCRIPTION_URL MEDIA_DIR HOST MARKER_DIR
MEDIA_DIR holds short.mp4 (3 s) and song.mp3; HOST is this host's address
on the test LAN. MARKER_DIR gets "covers-start" and "covers-end" around the
pushes with hostile covers. Exits 0 when every check holds.
"""
import os
import re
import socket
import sys
import threading
import time
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "kit"))
from devices_soap import soap  # noqa: E402

DEVICE_NS = "{urn:schemas-upnp-org:device-1-0}"
I0 = ("InstanceID", "0")
failures = []
events = []  # (time, {variable: value}) from LastChange
events_lock = threading.Lock()


def check(condition, what):
    print(("ok: " if condition else "FAILED: ") + what, flush=True)
    if not condition:
        failures.append(what)


class Media(BaseHTTPRequestHandler):
    """/file/<name>: by its extension; /typed/<kind>: no extension, only a Content-Type;
    /idle: never answers."""
    typed = {"clip": ("short.mp4", "video/mp4"), "song": ("song.mp3", "audio/mpeg")}
    ext_types = {".mp4": "video/mp4", ".mp3": "audio/mpeg"}

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self.answer(head=True)

    def do_GET(self):
        self.answer(head=False)

    def answer(self, head):
        path = urllib.parse.urlparse(self.path).path
        if path == "/idle":
            time.sleep(120)
            return
        if path.startswith("/typed/") and path[7:] in self.typed:
            name, ctype = self.typed[path[7:]]
        elif path.startswith("/file/"):
            name = os.path.basename(path[6:])
            ctype = self.ext_types.get(os.path.splitext(name)[1], "application/octet-stream")
        else:
            name, ctype = None, None
        full = os.path.join(self.server.media_dir, name) if name else None
        if not full or not os.path.isfile(full):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = open(full, "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if not head:
            try:
                self.wfile.write(data)
            except OSError:
                pass


class Events(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_NOTIFY(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode("utf-8", "replace")
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()
        try:
            root = ET.fromstring(body)
        except ET.ParseError:
            return
        for node in root.iter():
            if node.tag.endswith("LastChange") and node.text:
                change = {}
                for var in ET.fromstring(node.text).iter():
                    if "val" in var.attrib:
                        change[re.sub(r"^\{.*\}", "", var.tag)] = var.attrib["val"]
                with events_lock:
                    events.append((time.time(), change))


def serve(handler, host, **attrs):
    server = ThreadingHTTPServer((host, 0), handler)
    server.daemon_threads = True
    for k, v in attrs.items():
        setattr(server, k, v)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://%s:%d" % (host, server.server_address[1])


def states_since(t0):
    with events_lock:
        return [c["TransportState"] for t, c in events if t >= t0 and "TransportState" in c]


def last_event_value(name):
    with events_lock:
        for _, c in reversed(events):
            if name in c:
                return c[name]
    return None


def until(test, limit=15.0):
    end = time.time() + limit
    while time.time() < end:
        value = test()
        if value:
            return value
        time.sleep(0.1)
    return None


def seconds(stamp):
    h, m, s = stamp.split(".")[0].split(":")
    return int(h) * 3600 + int(m) * 60 + int(s)


def main(description_url, media_dir, host, markers):
    with urllib.request.urlopen(description_url, timeout=10) as r:
        root = ET.fromstring(r.read())
    avt = rcs = None
    for s in root.iter(DEVICE_NS + "service"):
        stype = s.findtext(DEVICE_NS + "serviceType")
        control = urllib.parse.urljoin(description_url, s.findtext(DEVICE_NS + "controlURL"))
        if ":AVTransport:" in stype:
            avt = (stype, control)
            event_url = urllib.parse.urljoin(description_url, s.findtext(DEVICE_NS + "eventSubURL"))
        if ":RenderingControl:" in stype:
            rcs = (stype, control)
    _, media = serve(Media, host, media_dir=media_dir)
    _, callback = serve(Events, host)
    sub = urllib.request.Request(event_url, method="SUBSCRIBE", headers={
        "CALLBACK": "<%s/>" % callback, "NT": "upnp:event", "TIMEOUT": "Second-300"})
    with urllib.request.urlopen(sub, timeout=10) as r:
        check(r.headers.get("SID", "").startswith("uuid:"), "subscribed to AVTransport")
    check(until(lambda: last_event_value("TransportState"), 10) is not None, "the first event came")

    def state():
        outs, err = soap(avt, "GetTransportInfo", [I0])
        return None if err else outs["CurrentTransportState"]

    def actions():
        outs, err = soap(avt, "GetCurrentTransportActions", [I0])
        return None if err else outs["Actions"]

    def push(uri, metadata=""):
        return soap(avt, "SetAVTransportURI", [I0, ("CurrentURI", uri), ("CurrentURIMetaData", metadata)])[1]

    def didl(cls, title, extra=""):
        return ('<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" '
                'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">'
                '<item id="1" parentID="0" restricted="1"><dc:title>%s</dc:title><upnp:class>%s</upnp:class>%s'
                '</item></DIDL-Lite>') % (title, cls, extra)

    clip = media + "/file/short.mp4"
    metadata = didl("object.item.videoItem.movie", "Clip")
    # A push alone loads and waits: STOPPED, with what can be done then.
    check(push(clip, metadata) is None, "push of the 3 s clip")
    check(until(lambda: state() == "STOPPED"), "STOPPED after the push")
    info = until(lambda: (lambda o: o if o and o[0]["MediaDuration"] == "0:00:03" else None)(
        soap(avt, "GetMediaInfo", [I0])))
    check(info is not None, "GetMediaInfo carries the clip's duration")
    if info:
        check(info[0]["CurrentURI"] == clip and info[0]["CurrentURIMetaData"] == metadata, "GetMediaInfo URI and metadata")
    pos, _ = soap(avt, "GetPositionInfo", [I0])
    check(pos and pos["TrackURI"] == clip and pos["TrackMetaData"] == metadata and pos["Track"] == "1"
          and pos["TrackDuration"] == "0:00:03", "GetPositionInfo after the push: %s" % pos)
    time.sleep(2)
    check(state() == "STOPPED", "still STOPPED 2 s after the push, before any Play")
    check(actions() == "Play,Seek", "actions while waiting: %s" % actions())

    # Played: PLAYING, then STOPPED at its end, in the events.
    t0 = time.time()
    check(soap(avt, "Play", [I0, ("Speed", "1")])[1] is None, "Play")
    check(until(lambda: state() == "PLAYING"), "PLAYING after Play")
    check(actions() == "Pause,Stop,Seek", "actions while playing: %s" % actions())
    check(soap(rcs, "SetMute", [I0, ("Channel", "Master"), ("DesiredMute", "true")])[1] is None, "SetMute true")
    check(until(lambda: soap(rcs, "GetMute", [I0, ("Channel", "Master")])[0]["CurrentMute"] == "1", 5), "muted")
    check(soap(rcs, "SetMute", [I0, ("Channel", "Master"), ("DesiredMute", "false")])[1] is None, "SetMute false")
    check(until(lambda: soap(rcs, "GetMute", [I0, ("Channel", "Master")])[0]["CurrentMute"] == "0", 5), "unmuted")
    check(soap(avt, "Seek", [I0, ("Unit", "REL_TIME"), ("Target", "garbage")])[1] == 711, "Seek to garbage: 711")
    ended = until(lambda: "STOPPED" in states_since(t0) and states_since(t0), 20)
    check(ended is not None and ended[0] == "PLAYING", "LastChange: PLAYING then STOPPED at the end (%s)" % ended)
    check(state() == "STOPPED", "STOPPED after the end")
    time.sleep(1)
    check(state() == "STOPPED", "and it stays STOPPED")

    # Paused from the start again.
    soap(avt, "Play", [I0, ("Speed", "1")])
    check(until(lambda: state() == "PLAYING"), "PLAYING again after the end")
    soap(avt, "Pause", [I0])
    check(until(lambda: state() == "PAUSED_PLAYBACK"), "PAUSED_PLAYBACK after Pause")
    check(actions() == "Play,Stop,Seek", "actions while paused: %s" % actions())

    # What cannot be played reads STOPPED, and Play does not change that.
    check(push(media + "/file/missing.mp4", didl("object.item.videoItem", "Missing")) is None, "push of a missing clip")
    check(until(lambda: soap(avt, "GetTransportInfo", [I0])[0]["CurrentTransportStatus"] == "ERROR_OCCURRED"),
          "the error is told")
    t1 = time.time()
    soap(avt, "Play", [I0, ("Speed", "1")])
    time.sleep(1.5)
    check(state() == "STOPPED" and "PLAYING" not in states_since(t1), "Play on the failed item keeps STOPPED")

    # Hostile covers: the main loop keeps answering (watched by the test beside us).
    open(os.path.join(markers, "covers-start"), "w").close()
    fifo = os.path.join(markers, "cover.fifo")
    os.mkfifo(fifo)
    for cover in ("file:///dev/zero", "file://" + fifo, media + "/idle"):
        art = "<upnp:albumArtURI>%s</upnp:albumArtURI>" % cover
        check(push(clip, didl("object.item.videoItem", "Covered", art)) is None, "push with cover %s" % cover)
        time.sleep(1)
    check(state() == "STOPPED", "the covered push waits for Play")
    open(os.path.join(markers, "covers-end"), "w").close()

    # Without metadata: by extension, and by Content-Type alone; each waits, then plays.
    for uri in (media + "/file/song.mp3", media + "/typed/clip", media + "/typed/song"):
        check(push(uri) is None, "push without metadata of %s" % uri)
        opened = until(lambda: (lambda o: o if o and o[0]["CurrentURI"] == uri else None)(
            soap(avt, "GetMediaInfo", [I0])))
        check(opened is not None, "GetMediaInfo names %s" % uri)
        time.sleep(1.5)
        check(state() == "STOPPED", "%s waits for Play" % uri)
        soap(avt, "Play", [I0, ("Speed", "1")])
        playing = until(lambda: (lambda p: p if p and seconds(p["RelTime"]) >= 1 else None)(
            soap(avt, "GetPositionInfo", [I0])[0]) if state() == "PLAYING" else None)
        check(playing is not None, "%s plays after Play" % uri)

    soap(avt, "Stop", [I0])
    check(until(lambda: state() == "STOPPED"), "STOPPED after Stop")
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
