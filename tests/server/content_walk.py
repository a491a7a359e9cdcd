#!/usr/bin/python3
"""Walks a content directory's whole tree as a controller does, standard library only.

Usage: content_walk.py CONTROL_URL
Lists every container's children page by page (BrowseDirectChildren, pages of
25) from "0" down, asks BrowseMetadata of every object it meets and compares
the two DIDL-Lite elements. Prints one JSON object: "objects" (how many
listed), "mismatches" (id, listing, metadata; at most 20), "errors" (id, code),
"ids" (every id listed, in walk order), "twice" (ids listed under one
folder more than once), "protocols" (id -> protocolInfo of each res),
"strays" (id, folder listing it, the parentID it names, where the two differ).
"""
import json
import sys
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

CONTROL_NS = "{urn:schemas-upnp-org:control-1-0}"
SOAP_NS = "{http://schemas.xmlsoap.org/soap/envelope/}"
DIDL_NS = "{urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/}"
CDS = "urn:schemas-upnp-org:service:ContentDirectory:1"


def browse(url, ident, flag, start, count):
    args = [("ObjectID", ident), ("BrowseFlag", flag), ("Filter", "*"), ("StartingIndex", str(start)),
            ("RequestedCount", str(count)), ("SortCriteria", "")]
    body = "".join("<%s>%s</%s>" % (k, escape(v), k) for k, v in args)
    envelope = ('<?xml version="1.0" encoding="utf-8"?>'
                '<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
                's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
                '<u:Browse xmlns:u="%s">%s</u:Browse></s:Body></s:Envelope>' % (CDS, body))
    request = urllib.request.Request(url, data=envelope.encode("utf-8"), method="POST", headers={
        "Content-Type": 'text/xml; charset="utf-8"', "SOAPACTION": '"%s#Browse"' % CDS})
    try:
        with urllib.request.urlopen(request, timeout=30) as r:
            data = r.read()
    except urllib.error.HTTPError as e:
        data = e.read()
    root = ET.fromstring(data)
    fault = root.find(".//" + CONTROL_NS + "UPnPError")
    if fault is not None:
        return int(fault.findtext(CONTROL_NS + "errorCode")), [], 0
    reply = root.find(SOAP_NS + "Body")[0]
    return 0, list(ET.fromstring(reply.findtext("Result"))), int(reply.findtext("TotalMatches"))


def main():
    url = sys.argv[1]
    out = {"objects": 0, "mismatches": [], "errors": [], "ids": [], "twice": [], "protocols": {}, "strays": []}
    folders = ["0"]
    while folders:
        folder = folders.pop(0)
        seen = set()
        start = 0
        while True:
            code, nodes, total = browse(url, folder, "BrowseDirectChildren", start, 25)
            if code:
                out["errors"].append([folder, code])
                break
            for node in nodes:
                ident = node.get("id")
                out["objects"] += 1
                out["ids"].append(ident)
                if ident in seen:
                    out["twice"].append(ident)
                seen.add(ident)
                if node.get("parentID") != folder:
                    out["strays"].append([ident, folder, node.get("parentID")])
                out["protocols"][ident] = [r.get("protocolInfo") for r in node.findall(DIDL_NS + "res")]
                code, meta, _ = browse(url, ident, "BrowseMetadata", 0, 0)
                listed = ET.tostring(node, encoding="unicode")
                got = ET.tostring(meta[0], encoding="unicode") if meta else ""
                if code:
                    out["errors"].append([ident, code])
                elif got != listed and len(out["mismatches"]) < 20:
                    out["mismatches"].append([ident, listed, got])
                if node.tag == DIDL_NS + "container":
                    folders.append(ident)
            start += len(nodes)
            if not nodes or start >= total:
                break
    print(json.dumps(out))


if __name__ == "__main__":
    main()
