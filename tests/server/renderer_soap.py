#!/usr/bin/python3
"""Raw SOAP against the built-in renderer, standard library only.

Usage: renderer_soap.py DESCRIPTION_URL
Pushes and drives the renderer in a fixed order (the test checks what its
delegate got) and checks every answer. Exits 0 when every check holds.
"""
import os
import sys

# The SOAP client of the kit's own device tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "kit"))
from devices_soap import soap, services  # noqa: E402

SINK = ("http-get:*:image/jpeg:*,http-get:*:image/png:*,http-get:*:image/gif:*,http-get:*:video/mp4:*,"
        "http-get:*:video/quicktime:*,http-get:*:video/mpeg:*,http-get:*:video/webm:*,"
        "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3,http-get:*:audio/mpeg:DLNA.ORG_PN=MP3X,http-get:*:audio/mp4:*")

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def didl(cls, title, extra="", element="item"):
    return ('<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">'
            '<%s id="1" parentID="0" restricted="1"><dc:title>%s</dc:title><upnp:class>%s</upnp:class>%s</%s>'
            '</DIDL-Lite>') % (element, title, cls, extra, element)


EMPTY = ('<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" '
         'xmlns:dc="http://purl.org/dc/elements/1.1/"></DIDL-Lite>')
SONG = didl("object.item.audioItem.musicTrack", "Song &amp; Tune", "<dc:creator>Ann</dc:creator>")


def main(description_url):
    _, found = services(description_url)
    avt, rcs, cms = found["AVTransport"], found["RenderingControl"], found["ConnectionManager"]
    i0 = ("InstanceID", "0")
    master = ("Channel", "Master")

    outs, err = soap(cms, "GetProtocolInfo", [])
    check(err is None and outs["Sink"] == SINK, "sink list %s %s" % (outs, err))

    def push(uri, metadata):
        return soap(avt, "SetAVTransportURI", [i0, ("CurrentURI", uri), ("CurrentURIMetaData", metadata)])[1]

    pushes = [
        ("http://192.0.2.11/beach.jpg",
         didl("object.item.imageItem.photo", "Beach",
              "<upnp:albumArtURI>http://192.0.2.11/beach_thumb.jpg</upnp:albumArtURI><dc:date>2024-05-01</dc:date>")),
        ("http://192.0.2.11/film.mp4", didl("object.item.videoItem.movie", "Film")),
        ("http://192.0.2.11/folder", didl("object.container", "Folder", element="container")),
        ("http://192.0.2.11/empty.mp4", EMPTY),
        ("http://192.0.2.11/bare.mp3", ""),
        ("http://192.0.2.11/song.mp3", SONG),
    ]
    for uri, metadata in pushes:
        check(push(uri, metadata) is None, "push of %s" % uri)
    # Metadata that is no DIDL-Lite: refused, and the last push stays.
    check(push("http://192.0.2.11/bad.mp4", "this is no DIDL-Lite") == 501, "push with bad metadata")
    outs, err = soap(avt, "GetMediaInfo", [i0])
    check(err is None and outs["CurrentURI"] == "http://192.0.2.11/song.mp3"
          and outs["CurrentURIMetaData"] == SONG and outs["NrTracks"] == "1",
          "GetMediaInfo after the pushes: %s %s" % (outs, err))
    outs, err = soap(avt, "GetPositionInfo", [i0])
    check(err is None and outs["Track"] == "1" and outs["TrackURI"] == "http://192.0.2.11/song.mp3"
          and outs["TrackMetaData"] == SONG, "GetPositionInfo after the pushes: %s %s" % (outs, err))
    outs, err = soap(avt, "GetTransportInfo", [i0])
    check(err is None and outs["CurrentTransportState"] == "NO_MEDIA_PRESENT",
          "pushes leave the transport state alone: %s %s" % (outs, err))
    # Nothing of this machine is a controller's to name.
    for uri in ("file:///dev/zero", "file:///etc/passwd", "v4l2:///dev/video0"):
        check(push(uri, "") == 716, "push of %s refused" % uri)

    ok = [
        (avt, "Seek", [i0, ("Unit", "REL_TIME"), ("Target", "0:01:30.500")]),
        (rcs, "SetVolume", [i0, master, ("DesiredVolume", "35")]),
        (rcs, "SetMute", [i0, master, ("DesiredMute", "1")]),
        (rcs, "SetMute", [i0, master, ("DesiredMute", "true")]),
        (rcs, "SetMute", [i0, master, ("DesiredMute", "False")]),
        (avt, "Play", [i0, ("Speed", "1")]),
        (avt, "Pause", [i0]),
        (avt, "Stop", [i0]),
    ]
    for service, action, args in ok:
        check(soap(service, action, args)[1] is None, "%s %s" % (action, args))
    outs, err = soap(rcs, "GetVolume", [i0, master])
    check(err is None and outs["CurrentVolume"] == "35", "GetVolume from the state: %s %s" % (outs, err))

    refused = [
        (avt, "Next", [i0]),
        (avt, "Previous", [i0]),
        (avt, "SetPlayMode", [i0, ("NewPlayMode", "SHUFFLE")]),
        (rcs, "SetVolumeDB", [i0, master, ("DesiredVolume", "-5")]),
        (rcs, "GetVolumeDBRange", [i0, master]),
        (cms, "GetCurrentConnectionInfo", [("ConnectionID", "0")]),
    ]
    for service, action, args in refused:
        check(soap(service, action, args)[1] == 501, "%s is refused" % action)
    # Seeks that cannot land say why.
    check(soap(avt, "Seek", [i0, ("Unit", "REL_TIME"), ("Target", "garbage")])[1] == 711, "Seek to garbage")
    check(soap(avt, "Seek", [i0, ("Unit", "TRACK_NR"), ("Target", "2")])[1] == 710, "Seek by track")

    i1 = ("InstanceID", "1")
    check(soap(avt, "Play", [i1, ("Speed", "1")])[1] == 718, "AVTransport instance 1")
    check(soap(avt, "SetAVTransportURI", [i1, ("CurrentURI", "http://x/"), ("CurrentURIMetaData", "")])[1] == 718,
          "push to instance 1")
    check(soap(rcs, "SetVolume", [i1, master, ("DesiredVolume", "5")])[1] == 702, "RenderingControl instance 1")


if __name__ == "__main__":
    main(sys.argv[1])
    print("%d failed" % len(failures))
    sys.exit(1 if failures else 0)
