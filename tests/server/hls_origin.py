#!/usr/bin/env python3
"""An HLS origin for the relay tests, on 127.0.0.1 and an ephemeral port
(printed as "PORT <n>"). Every request is recorded (GET /_log gives them as
JSON, with the most HEAD requests seen in flight at once).

  /<file>                       a file of --dir
  /live/<name>.m3u8             a live view of --dir/<name>.m3u8: the first
                                <start> segments, one more at each request,
                                no EXT-X-ENDLIST; 500 while /_set?live_fail=1
  /live/<file>                  a file of --dir
  /livetok/<name>.m3u8          like /live/, with EXT-X-MEDIA-SEQUENCE and "?tok=<n>" on every
                                segment URI, n the number of the request
  /livetok/<file>               a file of --dir (the token ignored)
  /fail/<n>/<file>              503 for the first n requests, then the file
  /hang/<anything>              never answers
  /nolength/<file>              the file without Content-Length
  /sizedlist/<count>/<size>.m3u8  a VOD playlist of <count> 2 s segments of <size> bytes
  /sized/<size>/<i>.ts          <size> bytes of a pattern seeded by i
  /gate/<size>/<i>.ts           like /sized/, held until /_set?gate=1 (30 s at most)
  /dropfirst/<size>/<i>.ts      like /sized/, but the first GET sends half and closes
  /trickle/<size>/<i>.ts        like /sized/, but a GET sends half, then the rest once /_set?gate=1
  /headsize/<head>/<size>/<i>.ts  HEAD announces <head> bytes, GET sends <size> (?nolen=1: no length)
  /r/master_<count>_<size>.m3u8  302 to /moved/; any other /r/ path: 404
  /r2/rellist_<count>_<size>.m3u8  302 to /moved/; any other /r2/ path: 404
  /moved/master_<count>_<size>.m3u8  a master naming "rellist_<count>_<size>.m3u8" (relative)
  /moved/rellist_<count>_<size>.m3u8  a VOD playlist of relative "<size>_<i>.ts" segments
  /moved/<size>_<i>.ts           like /sized/
  /_set?key=value               live_fail, head_delay (seconds), live_start, gate
"""
import json
import socket
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "net"))
from origin import serve  # noqa: E402

lock = threading.Lock()
log = []
state = {"live_fail": "0", "head_delay": "0", "live_start": "2", "gate": "0", "inflight": 0, "max_inflight": 0}
live_counts = {}
fail_counts = {}


CYCLE = bytes(range(251))


def sized(i, size):
    seed = (i * 7919) % 251
    return (CYCLE * (size // 251 + 2))[seed:seed + size]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        with lock:
            state["inflight"] += 1
            state["max_inflight"] = max(state["max_inflight"], state["inflight"])
        try:
            delay = float(state["head_delay"])
            if delay:
                time.sleep(delay)
            self.handle_request(True)
        finally:
            with lock:
                state["inflight"] -= 1

    def do_GET(self):
        self.handle_request(False)

    def reply(self, status, body, head, length=True, ctype="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if not head:
            self.wfile.write(body)

    def file(self, name, head, length=True):
        path = os.path.join(self.root, os.path.basename(name))
        if not os.path.isfile(path):
            return self.reply(404, b"not found", head)
        with open(path, "rb") as f:
            body = f.read()
        ctype = "application/vnd.apple.mpegurl" if name.endswith(".m3u8") else "video/mp2t"
        return self.reply(200, body, head, length, ctype)

    def handle_request(self, head):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.strip("/").split("/")
        if parts[0] != "_log":
            with lock:
                log.append({"method": self.command, "path": url.path, "headers": dict(self.headers.items())})
        try:
            if parts[0] == "_log":
                with lock:
                    body = json.dumps({"requests": log, "max_inflight": state["max_inflight"]}).encode()
                return self.reply(200, body, head, ctype="application/json")
            if parts[0] == "_set":
                for k, v in urllib.parse.parse_qsl(url.query):
                    with lock:
                        state[k] = v
                        if k == "max_inflight":
                            state[k] = int(v)
                return self.reply(200, b"ok", head)
            if parts[0] in ("r", "r2"):
                prefix = "master_" if parts[0] == "r" else "rellist_"
                if len(parts) == 2 and parts[1].startswith(prefix):
                    self.send_response(302)
                    self.send_header("Location", "/moved/" + parts[1])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                return self.reply(404, b"not found", head)
            if parts[0] == "moved" and len(parts) == 2:
                name = parts[1]
                if name.endswith(".m3u8"):
                    kind, count, size = name[:-5].split("_")
                    if kind == "master":
                        body = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nrellist_%s_%s.m3u8\n" % (count, size)
                    else:
                        body = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n"
                        for i in range(int(count)):
                            body += "#EXTINF:2.0,\n%s_%d.ts\n" % (size, i)
                        body += "#EXT-X-ENDLIST\n"
                    return self.reply(200, body.encode(), head, ctype="application/vnd.apple.mpegurl")
                size, i = (int(x) for x in name.split(".")[0].split("_"))
                return self.reply(200, sized(i, size), head, ctype="video/mp2t")
            if parts[0] in ("live", "livetok") and parts[-1].endswith(".m3u8"):
                if state["live_fail"] == "1":
                    return self.reply(500, b"failing", head)
                name = parts[-1]
                with lock:
                    k = live_counts.get(name, 0)
                    live_counts[name] = k + 1
                with open(os.path.join(self.root, name)) as f:
                    lines = [l.rstrip("\n") for l in f]
                headers, segs, i = [], [], 0
                while i < len(lines):
                    l = lines[i]
                    if l.startswith("#EXTINF"):
                        segs.append((l, lines[i + 1]))
                        i += 2
                        continue
                    if l.startswith("#EXT-X-ENDLIST") or l.startswith("#EXT-X-PLAYLIST-TYPE"):
                        i += 1
                        continue
                    headers.append(l)
                    i += 1
                n = min(len(segs), int(state["live_start"]) + k)
                if parts[0] == "livetok":
                    headers.append("#EXT-X-MEDIA-SEQUENCE:0")
                    segs = [(a, "%s?tok=%d" % (b, k)) for a, b in segs]
                body = "\n".join(headers + [x for s in segs[:n] for x in s]) + "\n"
                return self.reply(200, body.encode(), head, ctype="application/vnd.apple.mpegurl")
            if parts[0] in ("live", "livetok"):
                return self.file(parts[-1], head)
            if parts[0] == "fail":
                n = int(parts[1])
                with lock:
                    c = fail_counts.get(url.path, 0)
                    fail_counts[url.path] = c + 1
                if c < n:
                    return self.reply(503, b"try again", head)
                return self.file(parts[-1], head)
            if parts[0] == "hang":
                time.sleep(30)
                self.close_connection = True
                return
            if parts[0] == "nolength":
                return self.file(parts[-1], head, length=False)
            if parts[0] == "sizedlist":
                count, size = int(parts[1]), int(parts[2].split(".")[0])
                body = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                for i in range(count):
                    body += "#EXTINF:2.0,\n/sized/%d/%d.ts\n" % (size, i)
                body += "#EXT-X-ENDLIST\n"
                return self.reply(200, body.encode(), head, ctype="application/vnd.apple.mpegurl")
            if parts[0] == "dropfirst" and not head:
                size, i = int(parts[1]), int(parts[2].split(".")[0])
                with lock:
                    c = fail_counts.get(url.path, 0)
                    fail_counts[url.path] = c + 1
                if c == 0:
                    self.send_response(200)
                    self.send_header("Content-Length", str(size))
                    self.end_headers()
                    self.wfile.write(sized(i, size)[: size // 2])
                    self.wfile.flush()
                    self.connection.shutdown(socket.SHUT_RDWR)
                    self.close_connection = True
                    return
                return self.reply(200, sized(i, size), head, ctype="video/mp2t")
            if parts[0] == "headsize":
                announced, size, i = int(parts[1]), int(parts[2]), int(parts[3].split(".")[0])
                if head:
                    self.send_response(200)
                    self.send_header("Content-Type", "video/mp2t")
                    self.send_header("Content-Length", str(announced))
                    self.end_headers()
                    return
                nolen = urllib.parse.parse_qs(url.query).get("nolen", ["0"])[0] == "1"
                return self.reply(200, sized(i, size), head, length=not nolen, ctype="video/mp2t")
            if parts[0] == "trickle" and not head:
                size, i = int(parts[1]), int(parts[2].split(".")[0])
                body = sized(i, size)
                self.send_response(200)
                self.send_header("Content-Type", "video/mp2t")
                self.send_header("Content-Length", str(size))
                self.end_headers()
                self.wfile.write(body[: size // 2])
                self.wfile.flush()
                for _ in range(3000):
                    if state["gate"] == "1":
                        break
                    time.sleep(0.01)
                self.wfile.write(body[size // 2:])
                return
            if parts[0] == "gate" and not head:
                for _ in range(3000):
                    if state["gate"] == "1":
                        break
                    time.sleep(0.01)
                size, i = int(parts[1]), int(parts[2].split(".")[0])
                return self.reply(200, sized(i, size), head, ctype="video/mp2t")
            if parts[0] in ("sized", "dropfirst", "gate", "trickle"):
                size, i = int(parts[1]), int(parts[2].split(".")[0])
                if head:
                    self.send_response(200)
                    self.send_header("Content-Type", "video/mp2t")
                    self.send_header("Content-Length", str(size))
                    self.end_headers()
                    return
                return self.reply(200, sized(i, size), head, ctype="video/mp2t")
            return self.file(parts[-1], head)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


if __name__ == "__main__":
    serve(Handler)
