#!/usr/bin/python3
"""Raw SOAP Browse and Search against a content directory, standard library only.

Usage:
  content_soap.py CONTROL_URL browse OBJECT_ID FLAG FILTER START COUNT SORT
  content_soap.py CONTROL_URL search CONTAINER_ID CRITERIA FILTER START COUNT SORT
Prints one JSON object: "status" (HTTP), "error" (UPnP code or 0), "returned",
"total", "update" and "objects" (id, parent, title, class, container,
childCount, res URIs, albumArt URIs, creator, album, genre).
"""
import json
import sys
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

SOAP_NS = "{http://schemas.xmlsoap.org/soap/envelope/}"
CONTROL_NS = "{urn:schemas-upnp-org:control-1-0}"
DIDL_NS = "{urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/}"
DC_NS = "{http://purl.org/dc/elements/1.1/}"
UPNP_NS = "{urn:schemas-upnp-org:metadata-1-0/upnp/}"
CDS = "urn:schemas-upnp-org:service:ContentDirectory:1"


def call(url, action, args):
    body = "".join("<%s>%s</%s>" % (k, escape(v), k) for k, v in args)
    envelope = ('<?xml version="1.0" encoding="utf-8"?>'
                '<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
                's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
                '<u:%s xmlns:u="%s">%s</u:%s></s:Body></s:Envelope>' % (action, CDS, body, action))
    request = urllib.request.Request(url, data=envelope.encode("utf-8"), method="POST", headers={
        "Content-Type": 'text/xml; charset="utf-8"', "SOAPACTION": '"%s#%s"' % (CDS, action)})
    try:
        with urllib.request.urlopen(request, timeout=30) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def objects(didl):
    out = []
    root = ET.fromstring(didl)
    for node in root:
        tag = node.tag.replace(DIDL_NS, "")
        out.append({
            "id": node.get("id"), "parent": node.get("parentID"), "container": tag == "container",
            "childCount": node.get("childCount"),
            "title": node.findtext(DC_NS + "title"), "class": node.findtext(UPNP_NS + "class"),
            "creator": node.findtext(DC_NS + "creator"), "album": node.findtext(UPNP_NS + "album"),
            "genre": node.findtext(UPNP_NS + "genre"),
            "res": [r.text for r in node.findall(DIDL_NS + "res")],
            "size": [r.get("size") for r in node.findall(DIDL_NS + "res")],
            "duration": [r.get("duration") for r in node.findall(DIDL_NS + "res")],
            "albumArt": [a.text for a in node.findall(UPNP_NS + "albumArtURI")],
        })
    return out


def main():
    url, kind, ident, second, filt, start, count, sort = sys.argv[1:9]
    if kind == "browse":
        args = [("ObjectID", ident), ("BrowseFlag", second), ("Filter", filt), ("StartingIndex", start),
                ("RequestedCount", count), ("SortCriteria", sort)]
        action = "Browse"
    else:
        args = [("ContainerID", ident), ("SearchCriteria", second), ("Filter", filt), ("StartingIndex", start),
                ("RequestedCount", count), ("SortCriteria", sort)]
        action = "Search"
    status, body = call(url, action, args)
    result = {"status": status, "error": 0, "returned": -1, "total": -1, "update": "", "objects": []}
    root = ET.fromstring(body)
    fault = root.find(".//" + CONTROL_NS + "UPnPError")
    if fault is not None:
        result["error"] = int(fault.findtext(CONTROL_NS + "errorCode"))
    else:
        reply = root.find(SOAP_NS + "Body")[0]
        result["returned"] = int(reply.findtext("NumberReturned"))
        result["total"] = int(reply.findtext("TotalMatches"))
        result["update"] = reply.findtext("UpdateID")
        result["objects"] = objects(reply.findtext("Result"))
    print(json.dumps(result))


main()
