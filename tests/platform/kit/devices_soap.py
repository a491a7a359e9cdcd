#!/usr/bin/python3
"""Raw SOAP against the kit's media server and renderer, standard library only.

Usage: devices_soap.py server|renderer DESCRIPTION_URL
Exits 0 when every check holds; prints each failed check otherwise.
"""
import sys
import urllib.error
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

DEVICE_NS = "{urn:schemas-upnp-org:device-1-0}"
SOAP_NS = "{http://schemas.xmlsoap.org/soap/envelope/}"
CONTROL_NS = "{urn:schemas-upnp-org:control-1-0}"
DIDL_NS = "{urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/}"
DC_NS = "{http://purl.org/dc/elements/1.1/}"

failures = []
checked = [0]


def check(condition, what):
    checked[0] += 1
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
    return root, found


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


def fault(service, action, args):
    outs, code = soap(service, action, args)
    return code


def browse(cds, object_id, flag="BrowseDirectChildren", start="0", count="0", sort="", filt="*"):
    return soap(cds, "Browse", [("ObjectID", object_id), ("BrowseFlag", flag), ("Filter", filt),
                                ("StartingIndex", start), ("RequestedCount", count), ("SortCriteria", sort)])


def didl_ids(result):
    root = ET.fromstring(result)
    return [e.get("id") for e in root]


def server(description_url):
    root, found = services(description_url)
    device = root.find(DEVICE_NS + "device")
    check(device.findtext(DEVICE_NS + "deviceType") == "urn:schemas-upnp-org:device:MediaServer:1", "device type")
    check(device.findtext("{urn:schemas-dlna-org:device-1-0}X_DLNADOC") == "DMS-1.50", "DLNA document")
    check(set(found) == {"ContentDirectory", "ConnectionManager", "X_MS_MediaReceiverRegistrar"},
          "services %s" % sorted(found))
    cds, cms, reg = found["ContentDirectory"], found["ConnectionManager"], found["X_MS_MediaReceiverRegistrar"]

    outs, err = browse(cds, "0", "BrowseMetadata")
    check(err is None and outs["NumberReturned"] == "1" and outs["TotalMatches"] == "1" and outs["UpdateID"] == "1",
          "metadata of the root: %s %s" % (outs, err))
    if outs:
        check(didl_ids(outs["Result"]) == ["0"], "root object id")

    outs, err = browse(cds, "0")
    check(err is None and didl_ids(outs["Result"]) == ["0/a", "0/b", "0/song"] and outs["TotalMatches"] == "3",
          "children of the root: %s %s" % (outs, err))

    outs, err = browse(cds, "0/a", start="1", count="2")
    check(err is None and didl_ids(outs["Result"]) == ["0/a/1", "0/a/2"] and outs["NumberReturned"] == "2"
          and outs["TotalMatches"] == "5", "second page of 0/a: %s %s" % (outs, err))
    outs, err = browse(cds, "0/a", start="4", count="10")
    check(err is None and didl_ids(outs["Result"]) == ["0/a/4"], "last page of 0/a: %s %s" % (outs, err))
    outs, err = browse(cds, "0/a", start="9", count="10")
    check(err is None and outs["NumberReturned"] == "0" and outs["TotalMatches"] == "5",
          "page beyond the end: %s %s" % (outs, err))

    # Errors: the delegate's own, and the dispatch's.
    for label, args, expected in [
            ("unknown id", dict(object_id="0/nothing"), 701),
            ("unknown id, metadata", dict(object_id="0/nothing", flag="BrowseMetadata"), 701),
            ("bad flag", dict(object_id="0", flag="BrowseEverything"), 402),
            ("flag case", dict(object_id="0", flag="browsemetadata"), 402),
            ("index not a number", dict(object_id="0", start="abc"), 402),
            ("negative count", dict(object_id="0", count="-1"), 402),
            ("count beyond 32 bits", dict(object_id="0", count="4294967296"), 402),
            ("sort without sign", dict(object_id="0", sort="dc:title"), 709),
            ("sort with an empty item", dict(object_id="0", sort="+dc:title,,"), 709),
            ("delegate fails silently", dict(object_id="0/fail"), 800),
    ]:
        outs, err = browse(cds, **args)
        check(err == expected, "%s: expected %d, got %s" % (label, expected, err))
    outs, err = browse(cds, "0", sort="+dc:title,-dc:date")
    check(err is None, "a signed sort list is accepted: %s" % err)
    check(fault(cds, "Browse", [("ObjectID", "0"), ("BrowseFlag", "BrowseDirectChildren")]) == 402,
          "missing arguments")
    check(fault(cds, "Rename", [("ObjectID", "0")]) == 401, "unknown action")

    def search(criteria, container="0"):
        return soap(cds, "Search", [("ContainerID", container), ("SearchCriteria", criteria), ("Filter", "*"),
                                    ("StartingIndex", "0"), ("RequestedCount", "0"), ("SortCriteria", "")])
    for criteria in ["*", "", " * "]:
        outs, err = search(criteria)
        check(err is None and didl_ids(outs["Result"]) == ["0/a", "0/b", "0/song"],
              "search %r lists the children: %s %s" % (criteria, outs, err))
    outs, err = search('upnp:class derivedfrom "object.item.audioItem"')
    check(err is None and didl_ids(outs["Result"]) == ["0/song"], "class search: %s %s" % (outs, err))
    outs, err = search("Unknownfieldname")
    check(err == 708, "unsupported search: %s" % err)
    outs, err = search("*", container="0/nothing")
    check(err == 701, "search of an unknown container goes to the children handler: %s" % err)

    for action, key, value in [("GetSystemUpdateID", "Id", "1"), ("GetSearchCapabilities", "SearchCaps", "upnp:class"),
                               ("GetSortCapabilities", "SortCaps", "")]:
        outs, err = soap(cds, action, [])
        check(err is None and outs.get(key) == value, "%s: %s %s" % (action, outs, err))

    outs, err = soap(cms, "GetProtocolInfo", [])
    check(err is None and outs["Source"] == "http-get:*:*:*" and outs["Sink"] == "", "GetProtocolInfo %s" % outs)
    outs, err = soap(cms, "GetCurrentConnectionIDs", [])
    check(err is None and outs["ConnectionIDs"] == "0", "GetCurrentConnectionIDs %s" % outs)
    outs, err = soap(cms, "GetCurrentConnectionInfo", [("ConnectionID", "0")])
    check(err is None and outs["Direction"] == "Output" and outs["Status"] == "OK", "connection 0: %s" % outs)
    check(fault(cms, "GetCurrentConnectionInfo", [("ConnectionID", "7")]) == 706, "unknown connection")

    for action, args, key, value in [("IsAuthorized", [("DeviceID", "")], "Result", "1"),
                                     ("IsValidated", [("DeviceID", "uuid:tv")], "Result", "1"),
                                     ("RegisterDevice", [("RegistrationReqMsg", "AAAA")], "RegistrationRespMsg", "")]:
        outs, err = soap(reg, action, args)
        check(err is None and outs.get(key) == value, "%s: %s %s" % (action, outs, err))

    # Paths the device does not answer itself are the delegate's resources.
    base = urllib.parse.urljoin(description_url, "/")
    with urllib.request.urlopen(base + "res/song.mp3", timeout=10) as r:
        check(r.read() == b"song bytes", "resource body")
    try:
        urllib.request.urlopen(base + "res/missing", timeout=10)
        check(False, "missing resource answered")
    except urllib.error.HTTPError as e:
        check(e.code == 404, "missing resource: %d" % e.code)


METADATA = ('<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">'
            '<item id="1" parentID="0" restricted="1"><dc:title>Clip &amp; more</dc:title>'
            '<upnp:class>object.item.videoItem.movie</upnp:class>'
            '<res protocolInfo="http-get:*:video/mp4:*">http://192.0.2.11/clip.mp4</res></item></DIDL-Lite>')


def renderer(description_url):
    root, found = services(description_url)
    device = root.find(DEVICE_NS + "device")
    check(device.findtext(DEVICE_NS + "deviceType") == "urn:schemas-upnp-org:device:MediaRenderer:1", "device type")
    check(set(found) == {"AVTransport", "RenderingControl", "ConnectionManager"}, "services %s" % sorted(found))
    check(device.findtext("{urn:schemas-dlna-org:device-1-0}X_DLNADOC") == "DMR-1.50", "DLNA document")
    avt, rcs, cms = found["AVTransport"], found["RenderingControl"], found["ConnectionManager"]
    i0 = ("InstanceID", "0")

    # The owner set these before the script ran.
    outs, err = soap(avt, "GetTransportInfo", [i0])
    check(err is None and outs["CurrentTransportState"] == "PAUSED_PLAYBACK" and outs["CurrentSpeed"] == "1",
          "GetTransportInfo %s %s" % (outs, err))
    outs, err = soap(cms, "GetProtocolInfo", [])
    check(err is None and outs["Sink"] == "http-get:*:video/mp4:*,http-get:*:audio/mpeg:*", "sink list %s" % outs)

    steps = [
        ("SetAVTransportURI", [i0, ("CurrentURI", "http://192.0.2.11/clip.mp4"), ("CurrentURIMetaData", METADATA)]),
        ("SetAVTransportURI", [i0, ("CurrentURI", "http://192.0.2.11/plain.mp3"), ("CurrentURIMetaData", "")]),
        ("Play", [i0, ("Speed", "1")]),
        ("Pause", [i0]),
        ("Seek", [i0, ("Unit", "REL_TIME"), ("Target", "0:01:30.500")]),
    ]
    for action, args in steps:
        outs, err = soap(avt, action, args)
        check(err is None, "%s: %s" % (action, err))
    outs, err = soap(rcs, "SetVolume", [i0, ("Channel", "Master"), ("DesiredVolume", "35")])
    check(err is None, "SetVolume: %s" % err)
    outs, err = soap(rcs, "GetVolume", [i0, ("Channel", "Master")])
    check(err is None and outs["CurrentVolume"] == "35", "GetVolume after SetVolume: %s %s" % (outs, err))
    # A mute the delegate accepts shows in GetMute only when it is a number.
    for desired, shown in [("true", "0"), ("1", "1")]:
        outs, err = soap(rcs, "SetMute", [i0, ("Channel", "Master"), ("DesiredMute", desired)])
        check(err is None, "SetMute %s: %s" % (desired, err))
        outs, err = soap(rcs, "GetMute", [i0, ("Channel", "Master")])
        check(err is None and outs["CurrentMute"] == shown, "GetMute after %s: %s" % (desired, outs))
    outs, err = soap(avt, "Stop", [i0])
    check(err is None, "Stop: %s" % err)

    # Actions the delegate refuses reach it and fail toward the controller with 501.
    master = ("Channel", "Master")
    for service, action, args in [(avt, "Next", [i0]), (avt, "Previous", [i0]),
                                  (avt, "SetPlayMode", [i0, ("NewPlayMode", "SHUFFLE")]),
                                  (rcs, "SetVolumeDB", [i0, master, ("DesiredVolume", "-5")]),
                                  (rcs, "GetVolumeDBRange", [i0, master]),
                                  (cms, "GetCurrentConnectionInfo", [("ConnectionID", "0")])]:
        check(fault(service, action, args) == 501, "%s refused by the delegate" % action)
    check(fault(avt, "Play", [("InstanceID", "1"), ("Speed", "1")]) == 718, "AVTransport instance 1")
    check(fault(avt, "GetTransportInfo", [("InstanceID", "1")]) == 718, "AVTransport Get* instance 1")
    check(fault(rcs, "SetVolume", [("InstanceID", "1"), ("Channel", "Master"), ("DesiredVolume", "5")]) == 702,
          "RenderingControl instance 1")
    check(fault(avt, "Seek", [i0, ("Unit", "REL_TIME")]) == 402, "Seek without Target")

    outs, err = soap(avt, "GetMediaInfo", [i0])
    check(err is None and outs["CurrentURI"] == "http://192.0.2.11/plain.mp3" and outs["NrTracks"] == "1",
          "GetMediaInfo from the owner's state: %s %s" % (outs, err))
    outs, err = soap(avt, "GetPositionInfo", [i0])
    check(err is None and outs["RelTime"] == "00:00:00" and outs["AbsCount"] == "2147483647",
          "GetPositionInfo defaults: %s %s" % (outs, err))


if __name__ == "__main__":
    {"server": server, "renderer": renderer}[sys.argv[1]](sys.argv[2])
    print("%d checks, %d failed" % (checked[0], len(failures)))
    sys.exit(1 if failures else 0)
