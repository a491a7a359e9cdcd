#!/usr/bin/env python3
"""A small HTTP origin for the URL-loading tests, on 127.0.0.1 and an
ephemeral port (printed as "PORT <n>" on the first line of stdout).

  /echo               the request's method, path and headers as JSON
  /bytes/<n>          n bytes of the pattern i % 251, with byte ranges
  /file/<name>        a file of --dir, with byte ranges (large sparse files too;
                      ?slow=1: 16 KiB every 50 ms)
  /slow/<n>           n pattern bytes, 16 KiB every 50 ms
  /idle               reads the request and never answers
  /redirect?to=<url>  302 to that location (a path or a whole URL)
  /disposition?name=  a body with Content-Disposition: attachment; filename="<name>"
  /status/<code>      that status with a short body
  /drop/<n>           announces n pattern bytes, sends half, closes the connection
  /dropfirst/<n>      the first GET of the path is /drop/<n>; later ones are /bytes/<n>
  /norange/<n>        n pattern bytes, always whole (200), whatever Range asks
  /nolen/<n>          n pattern bytes without Content-Length (?slow=1: 16 KiB every 50 ms)
  /endless            pattern bytes without Content-Length until the client leaves
  /_log               every request so far (method, path, headers) as JSON
"""
import argparse
import json
import os
import re
import socket
import threading
import sys
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def pattern(start, count):
    return bytes((i % 251) for i in range(start, start + count))


requests = []
requests_lock = threading.Lock()
dropped = set()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self.handle_request(head=True)

    def do_GET(self):
        self.handle_request(head=False)

    def send_body(self, status, body, content_type="application/octet-stream", extra=None, head=False):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if not head:
            self.wfile.write(body)

    def ranged(self, total, reader, head, content_type="application/octet-stream", slow=False):
        rng = self.headers.get("Range")
        start, end, status = 0, total - 1, 200
        if rng:
            m = re.match(r"bytes=(\d*)-(\d*)$", rng.strip())
            if not m or (m.group(1) == "" and m.group(2) == ""):
                return self.send_body(416, b"bad range", head=head)
            if m.group(1) == "":
                start = max(0, total - int(m.group(2)))
            else:
                start = int(m.group(1))
                if m.group(2) != "":
                    end = min(int(m.group(2)), total - 1)
            if start >= total or start > end:
                return self.send_body(416, b"", extra={"Content-Range": "bytes */%d" % total}, head=head)
            status = 206
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(end - start + 1))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, total))
        self.end_headers()
        if head:
            return
        pos = start
        while pos <= end:
            n = min(16384 if slow else 256 * 1024, end - pos + 1)
            self.wfile.write(reader(pos, n))
            pos += n
            if slow:
                self.wfile.flush()
                time.sleep(0.05)

    def handle_request(self, head):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        parts = url.path.strip("/").split("/")
        if parts[0] != "_log":
            with requests_lock:
                requests.append({"method": self.command, "path": self.path, "headers": dict(self.headers.items())})
        try:
            if parts[0] == "_log":
                with requests_lock:
                    body = json.dumps({"requests": requests}).encode()
                return self.send_body(200, body, "application/json", head=head)
            if parts[0] == "norange":
                n = int(parts[1])
                self.send_response(200)
                self.send_header("Content-Length", str(n))
                self.end_headers()
                pos = 0
                while pos < n and not head:
                    c = min(256 * 1024, n - pos)
                    self.wfile.write(pattern(pos, c))
                    pos += c
                return
            if parts[0] == "nolen":
                n = int(parts[1])
                slow = query.get("slow", ["0"])[0] == "1"
                self.send_response(200)
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                pos = 0
                while pos < n and not head:
                    c = min(16384, n - pos)
                    self.wfile.write(pattern(pos, c))
                    self.wfile.flush()
                    pos += c
                    if slow:
                        time.sleep(0.05)
                return
            if parts[0] == "endless":
                self.send_response(200)
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                block = pattern(0, 251 * 1024)
                while not head:
                    self.wfile.write(block)
                return
            if parts[0] == "echo":
                body = json.dumps({"method": self.command, "path": self.path,
                                   "headers": {k: v for k, v in self.headers.items()}}).encode()
                return self.send_body(200, body, "application/json", head=head)
            if parts[0] == "bytes":
                n = int(parts[1])
                return self.ranged(n, pattern, head)
            if parts[0] == "file":
                path = os.path.join(self.root, os.path.basename(urllib.parse.unquote(parts[1])))
                if not os.path.isfile(path):
                    return self.send_body(404, b"not found", head=head)
                size = os.path.getsize(path)
                with open(path, "rb") as f:
                    return self.ranged(size, lambda pos, n: os.pread(f.fileno(), n, pos), head,
                                       slow=query.get("slow", ["0"])[0] == "1")
            if parts[0] == "slow":
                n = int(parts[1])
                self.send_response(200)
                self.send_header("Content-Length", str(n))
                self.end_headers()
                pos = 0
                while pos < n and not head:
                    c = min(16384, n - pos)
                    self.wfile.write(pattern(pos, c))
                    self.wfile.flush()
                    pos += c
                    time.sleep(0.05)
                return
            if parts[0] == "idle":
                time.sleep(30)
                self.close_connection = True
                return
            if parts[0] == "redirect":
                self.send_response(302)
                self.send_header("Location", query.get("to", ["/echo"])[0])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if parts[0] == "disposition":
                name = query.get("name", ["../../x"])[0]
                return self.send_body(200, b"disposition body\n", "text/plain; charset=UTF-8",
                                      {"Content-Disposition": 'attachment; filename="%s"' % name}, head=head)
            if parts[0] == "status":
                return self.send_body(int(parts[1]), b"status page", "text/html", head=head)
            if parts[0] == "dropfirst":
                with requests_lock:
                    first = not head and url.path not in dropped
                    if first:
                        dropped.add(url.path)
                if not first:
                    return self.ranged(int(parts[1]), pattern, head)
            if parts[0] in ("drop", "dropfirst"):
                n = int(parts[1])
                self.send_response(200)
                self.send_header("Content-Length", str(n))
                self.end_headers()
                self.wfile.write(pattern(0, n // 2))
                self.wfile.flush()
                self.connection.shutdown(socket.SHUT_RDWR)
                self.close_connection = True
                return
            return self.send_body(404, b"not found", head=head)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


def serve(handler):
    """Serves `handler` (its class attribute root = --dir) on 127.0.0.1 and an
    ephemeral port, announced as "PORT <n>" on stdout."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", default=".")
    args = ap.parse_args()
    handler.root = args.dir
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    serve(Handler)
