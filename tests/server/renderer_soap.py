#!/usr/bin/python3
"""Raw SOAP against the built-in renderer, standard library only.

Usage: renderer_soap.py DESCRIPTION_URL
Pushes and drives the renderer in a fixed order (the test checks what its
delegate got) and checks every answer. Exits 0 when every check holds.
"""
import sys
import urllib.error
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

DEVICE_NS = "{urn:schemas-upnp-org:device-1-0}"
SOAP_NS = "{http://schemas.xmlsoap.org/soap/envelope/}"
CONTROL_NS = "{urn:schemas-upnp-org:control-1-0}"

SINK = ("http-get:*:image/jpeg:*,http-get:*:image/png:*,http-get:*:image/gif:*,http-get:*:video/mp4:*,"
        "http-get:*:video/quicktime:*,http-get:*:video/mpeg:*,http-get:*:video/webm:*,"
        "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3,http-get:*:audio/mpeg:DLNA.ORG_PN=MP3X,http-get:*:audio/mp4:*")

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def services(description_url):
    with urllib.request.urlopen(description_url, timeout=10) as r:
        root = ET.fromstring(r.read())
    found = {}
    for s in root.iter(DEVICE_NS + "service"):
        stype = s.findtext(DEVICE_NS + "serviceType")
        found[stype.split(":")[-2]] = (stype, urllib.parse.urljoin(description_url, s.findtext(DEVICE_NS + "controlURL")))
    return found


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def soap(service, action, args):
    """(outs dict, None) on success, (None, upnp error code) on a fault."""
    stype, url = service
    body = ('<?xml version="1.0" encoding="utf-8"?>'
            '<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            '<u:%s xmlns:u="%s">%s</u:%s></s:Body></s:Envelope>') % (
        action, stype, "".join("<%s>%s</%s>" % (k, escape(v), k) for k, v in args), action)
    request = urllib.request.Request(url, data=body.encode("utf-8"), method="POST", headers={
        "Content-Type": 'text/xml; charset="utf-8"',
        "SOAPACTION": '"%s#%s"' % (stype, action)})
    try:
        with urllib.request.urlopen(request, timeout=10) as r:
            envelope = ET.fromstring(r.read())
    except urllib.error.HTTPError as e:
        envelope = ET.fromstring(e.read())
        code = envelope.find(".//" + CONTROL_NS + "errorCode")
        return None, int(code.text) if code is not None else -1
    response = envelope.find(SOAP_NS + "Body")[0]
    return {child.tag: (child.text or "") for child in response}, None


def didl(cls, title, extra="", element="item"):
    return ('<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">'
            '<%s id="1" parentID="0" restricted="1"><dc:title>%s</dc:title><upnp:class>%s</upnp:class>%s</%s>'
            '</DIDL-Lite>') % (element, title, cls, extra, element)


EMPTY = ('<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" '
         'xmlns:dc="http://purl.org/dc/elements/1.1/"></DIDL-Lite>')
SONG = didl("object.item.audioItem.musicTrack", "Song &amp; Tune", "<dc:creator>Ann</dc:creator>")


def main(description_url):
    found = services(description_url)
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
          and outs["CurrentURIMetaData"] == SONG.replace("&amp;", "&amp;") and outs["NrTracks"] == "1",
          "GetMediaInfo after the pushes: %s %s" % (outs, err))
    outs, err = soap(avt, "GetTransportInfo", [i0])
    check(err is None and outs["CurrentTransportState"] == "NO_MEDIA_PRESENT",
          "pushes leave the transport state alone: %s %s" % (outs, err))

    ok = [
        (avt, "Seek", [i0, ("Unit", "REL_TIME"), ("Target", "0:01:30.500")]),
        (avt, "Seek", [i0, ("Unit", "REL_TIME"), ("Target", "later")]),
        (rcs, "SetVolume", [i0, master, ("DesiredVolume", "35")]),
        (rcs, "SetMute", [i0, master, ("DesiredMute", "1")]),
        (rcs, "SetMute", [i0, master, ("DesiredMute", "true")]),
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

    i1 = ("InstanceID", "1")
    check(soap(avt, "Play", [i1, ("Speed", "1")])[1] == 718, "AVTransport instance 1")
    check(soap(avt, "SetAVTransportURI", [i1, ("CurrentURI", "http://x/"), ("CurrentURIMetaData", "")])[1] == 718,
          "push to instance 1")
    check(soap(rcs, "SetVolume", [i1, master, ("DesiredVolume", "5")])[1] == 702, "RenderingControl instance 1")


if __name__ == "__main__":
    main(sys.argv[1])
    print("%d failed" % len(failures))
    sys.exit(1 if failures else 0)
