#!/usr/bin/python3
"""Walks the media server's whole tree and fetches every resource with curl.

Usage: served_walk.py BASE_URL     (the server's "http://host:port")
For every object listed by BrowseDirectChildren (from "0" down): its
parentID is the container browsed; for every res, curl's GET answers 200,
the bytes served number the res@size when one is given, and a JPEG's
DLNA.ORG_PN names the profile of its pixel size as served (JPEG_SM up to
640x480, JPEG_MED up to 1024x768, JPEG_LRG up to 4096x4096); the
ContentFeatures.DLNA.ORG that a JPEG is served with, when asked, names the
same profile as its protocolInfo. A resource that
answers 503 (a video still converting) is asked again until it is served.
Prints one line per failure and a summary; exits non-zero on any failure.
"""
import io
import os
import subprocess
import sys
import tempfile
import time
import urllib.request
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
from content_walk import DIDL_NS, browse  # noqa: E402

from PIL import Image  # noqa: E402

DEVICE_NS = "{urn:schemas-upnp-org:device-1-0}"
failures = []


def fail(what):
    print("FAIL " + what, flush=True)
    failures.append(what)


def control_url(base):
    with urllib.request.urlopen(base + "/DeviceDescription.xml", timeout=30) as r:
        root = ET.fromstring(r.read())
    for service in root.iter(DEVICE_NS + "service"):
        if "ContentDirectory" in service.findtext(DEVICE_NS + "serviceType", ""):
            return urllib.request.urljoin(base + "/", service.findtext(DEVICE_NS + "controlURL"))
    raise SystemExit("no ContentDirectory in " + base)


def fetch(url, into, deadline=120):
    """GET with curl, asking for the DLNA content features; the status, the
    headers' Content-Length and ContentFeatures. 503 is asked again."""
    end = time.monotonic() + deadline
    while True:
        out = subprocess.run(["curl", "-s", "-o", into, "-D", "-", "--max-time", "60",
                              "-H", "getcontentFeatures.dlna.org: 1", url],
                             capture_output=True, text=True, errors="replace").stdout
        status, length, features = 0, None, None
        for line in out.splitlines():
            if line.startswith("HTTP/"):
                status, length, features = int(line.split()[1]), None, None
            elif line.lower().startswith("content-length:"):
                length = int(line.split(":", 1)[1])
            elif line.lower().startswith("contentfeatures.dlna.org:"):
                features = line.split(":", 1)[1].strip()
        if status != 503 or time.monotonic() > end:
            return status, length, features
        time.sleep(1)


def jpeg_profile(width, height):
    longer, shorter = max(width, height), min(width, height)
    if longer <= 640 and shorter <= 480:
        return "JPEG_SM"
    if longer <= 1024 and shorter <= 768:
        return "JPEG_MED"
    if longer <= 4096 and shorter <= 4096:
        return "JPEG_LRG"
    return None


def dlna_pn(protocol):
    for field in protocol.split(":", 3)[-1].split(";"):
        if field.startswith("DLNA.ORG_PN="):
            return field[len("DLNA.ORG_PN="):]
    return None


def main():
    url = control_url(sys.argv[1].rstrip("/"))
    folders, objects, resources, jpegs = ["0"], 0, 0, 0
    body = tempfile.NamedTemporaryFile(delete=False).name
    while folders:
        folder = folders.pop(0)
        start = 0
        while True:
            code, nodes, total = browse(url, folder, "BrowseDirectChildren", start, 25)
            if code:
                fail("Browse of %s: error %d" % (folder, code))
                break
            for node in nodes:
                ident = node.get("id")
                objects += 1
                if node.get("parentID") != folder:
                    fail("%s listed in %s names the parent %s" % (ident, folder, node.get("parentID")))
                if node.tag == DIDL_NS + "container":
                    folders.append(ident)
                    continue
                for res in node.findall(DIDL_NS + "res"):
                    resources += 1
                    status, length, features = fetch(res.text.strip(), body)
                    served = os.path.getsize(body) if os.path.exists(body) else 0
                    if status != 200:
                        fail("%s: GET %s answers %d" % (ident, res.text, status))
                        continue
                    if res.get("size") is not None and (int(res.get("size")) != served or length != served):
                        fail("%s: size %s, Content-Length %s, %d bytes served"
                             % (ident, res.get("size"), length, served))
                    protocol = res.get("protocolInfo", "")
                    if protocol.split(":")[2:3] == ["image/jpeg"]:
                        jpegs += 1
                        with open(body, "rb") as f:
                            width, height = Image.open(io.BytesIO(f.read())).size
                        want, named = jpeg_profile(width, height), dlna_pn(protocol)
                        if want != named:
                            fail("%s: %dx%d served, DLNA.ORG_PN %s" % (ident, width, height, named))
                        served_pn = dlna_pn("::" + features) if features else None
                        if features is not None and served_pn != named:
                            fail("%s: served with ContentFeatures %s, listed with %s" % (ident, features, named))
            start += len(nodes)
            if not nodes or start >= total:
                break
    os.unlink(body)
    print("%d objects, %d resources fetched, %d JPEGs; %d failures" % (objects, resources, jpegs, len(failures)),
          flush=True)
    return 1 if failures or not resources or not jpegs else 0


if __name__ == "__main__":
    sys.exit(main())
