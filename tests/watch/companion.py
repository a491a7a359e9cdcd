#!/usr/bin/env python3
"""A companion of Lumivo's watch session, in python3's standard library.

It speaks the protocol of platform/watch/WatchProtocol.md over the
session's Unix socket: it says hello, sends commands and prints their
replies, prints the events and the application context the program
pushes, asks for thumbnails and sends files.

  companion.py getInfo                      one command, its reply printed
  companion.py setServer index=0            parameters as name=value (numbers are numbers)
  companion.py cd object_id=64              ...
  companion.py listen [SECONDS]             prints events and contexts (until Ctrl-C)
  companion.py thumbnail URL [OUT.jpg]      a thumbnail request; the JPEG's size, or saved to OUT
  companion.py sendFile PATH [NAME]         a voice file (metadata {"type": "voice"})
  companion.py --script                     JSON lines on stdin, every received frame as a JSON line on stdout

Options: --socket PATH (default: $XDG_RUNTIME_DIR/lumivo/watch.sock, else
$LUMIVO_HOME/tmp/lumivo/watch.sock), --name NAME (said in the hello).

In --script mode each input line is one object:
  {"hello": NAME}                      say hello
  {"cmd": C, "params": {...}}          a command expecting a reply
  {"cmd": C, "noreply": true}          a command sent without an id
  {"thumbnail": URL}                   a data request
  {"data": TEXT}                       a data request with that text as its bytes
  {"file": PATH, "name": N, "metadata": {...}}
  {"raw": TEXT}                        a frame whose body is TEXT as it stands
  {"oversize": N}                      a frame header announcing N bytes, then a few bytes
  {"close": true}                      close the connection and end
Each gets an "id" (printed as {"sent": ID}); received frames are printed as
{"kind", "id", "body"} with data as {"$data": base64}.
"""
import base64
import json
import os
import plistlib
import select
import socket
import struct
import sys
import threading
import time


def default_socket():
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    if runtime and runtime.startswith("/"):
        return os.path.join(runtime, "lumivo", "watch.sock")
    home = os.environ.get("LUMIVO_HOME") or os.path.join(
        os.environ.get("XDG_DATA_HOME") or os.path.expanduser("~/.local/share"), "lumivo")
    return os.path.join(home, "tmp", "lumivo", "watch.sock")


def to_json(value):
    if isinstance(value, bytes):
        return {"$data": base64.b64encode(value).decode()}
    if isinstance(value, dict):
        return {k: to_json(v) for k, v in value.items()}
    if isinstance(value, list):
        return [to_json(v) for v in value]
    return value


class Companion:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.buffer = b""
        self.next_id = 1

    def send(self, frame):
        body = plistlib.dumps(frame, fmt=plistlib.FMT_XML, sort_keys=True)
        self.sock.sendall(struct.pack(">I", len(body)) + body)

    def request(self, frame):
        frame = dict(frame, id=self.next_id)
        self.next_id += 1
        self.send(frame)
        return frame["id"]

    def receive(self, timeout=None):
        """The next frame, or None when the connection ended or nothing came in `timeout` seconds."""
        end = None if timeout is None else time.monotonic() + timeout
        while True:
            if len(self.buffer) >= 4:
                (length,) = struct.unpack(">I", self.buffer[:4])
                if len(self.buffer) >= 4 + length:
                    body, self.buffer = self.buffer[4:4 + length], self.buffer[4 + length:]
                    return plistlib.loads(body)
            wait = None if end is None else max(0.0, end - time.monotonic())
            ready, _, _ = select.select([self.sock], [], [], wait)
            if not ready:
                return None
            try:
                chunk = self.sock.recv(65536)
            except OSError:  # reset by the program: closed all the same
                return None
            if not chunk:
                return None
            self.buffer += chunk

    def wait_reply(self, request_id, timeout, echo=None):
        end = time.monotonic() + timeout
        while True:
            frame = self.receive(max(0.0, end - time.monotonic()))
            if frame is None:
                return None
            if frame.get("kind") == "reply" and frame.get("id") == request_id:
                return frame
            if echo:
                echo(frame)


def parse_params(args):
    params = {}
    for arg in args:
        name, _, value = arg.partition("=")
        try:
            params[name] = int(value)
        except ValueError:
            params[name] = value
    return params


PRINT_LOCK = threading.Lock()


def emit(value):
    """One whole line per value, also when the reader thread prints at the same time."""
    with PRINT_LOCK:
        print(json.dumps(value, ensure_ascii=False, sort_keys=True), flush=True)


def print_frame(frame):
    emit(to_json(frame))


def script(companion):
    def reader():
        while True:
            frame = companion.receive()
            if frame is None:
                emit({"closed": True})
                os._exit(0)
            print_frame(frame)

    threading.Thread(target=reader, daemon=True).start()
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        op = json.loads(line)
        try:
            if "hello" in op:
                companion.send({"kind": "hello", "name": op["hello"]})
            elif "cmd" in op:
                message = {"cmd": op["cmd"]}
                if "params" in op:
                    message["params"] = op["params"]
                if op.get("noreply"):
                    companion.send({"kind": "message", "body": message})
                else:
                    emit({"sent": companion.request({"kind": "message", "body": message})})
            elif "thumbnail" in op:
                data = json.dumps({"cmd": "downloadImage", "url": op["thumbnail"]}).encode()
                emit({"sent": companion.request({"kind": "data", "body": data})})
            elif "data" in op:
                emit({"sent": companion.request({"kind": "data", "body": op["data"].encode()})})
            elif "file" in op:
                with open(op["file"], "rb") as f:
                    body = f.read()
                frame = {"kind": "file", "name": op.get("name", os.path.basename(op["file"])),
                         "metadata": op.get("metadata", {"type": "voice"}), "body": body}
                emit({"sent": companion.request(frame)})
            elif "raw" in op:
                body = op["raw"].encode()
                companion.sock.sendall(struct.pack(">I", len(body)) + body)
            elif "oversize" in op:
                companion.sock.sendall(struct.pack(">I", op["oversize"]) + b"<?xml")
            elif "close" in op:
                companion.sock.close()
                return
        except OSError as e:
            emit({"error": str(e)})


def main(argv):
    path, name = default_socket(), "companion.py"
    while argv and argv[0].startswith("--") and argv[0] != "--script":
        if argv[0] == "--socket":
            path, argv = argv[1], argv[2:]
        elif argv[0] == "--name":
            name, argv = argv[1], argv[2:]
        else:
            sys.exit(__doc__)
    if not argv:
        sys.exit(__doc__)
    try:
        companion = Companion(path)
    except OSError as e:
        sys.exit(f"cannot connect to {path}: {e}")
    if argv[0] == "--script":
        script(companion)
        return
    companion.send({"kind": "hello", "name": name})
    command, rest = argv[0], argv[1:]
    echo = print_frame
    if command == "listen":
        end = time.monotonic() + float(rest[0]) if rest else None
        while end is None or time.monotonic() < end:
            frame = companion.receive(None if end is None else max(0.0, end - time.monotonic()))
            if frame is None and (end is None or time.monotonic() >= end):
                break
            if frame is not None:
                print_frame(frame)
        return
    if command == "thumbnail":
        data = json.dumps({"cmd": "downloadImage", "url": rest[0]}).encode()
        reply = companion.wait_reply(companion.request({"kind": "data", "body": data}), 60, echo)
        body = reply["body"] if reply else b""
        if len(rest) > 1:
            with open(rest[1], "wb") as f:
                f.write(body)
        print(f"{len(body)} bytes of JPEG" if body else "empty reply")
        return
    if command == "sendFile":
        with open(rest[0], "rb") as f:
            body = f.read()
        frame = {"kind": "file", "name": rest[1] if len(rest) > 1 else os.path.basename(rest[0]),
                 "metadata": {"type": "voice"}, "body": body}
        reply = companion.wait_reply(companion.request(frame), 60, echo)
        print(json.dumps(to_json(reply["body"]) if reply else None))
        return
    message = {"cmd": command}
    if rest:
        message["params"] = parse_params(rest)
    timeout = 5 if command == "sendMsg" else 30  # sendMsg and unknown commands get no reply
    reply = companion.wait_reply(companion.request({"kind": "message", "body": message}), timeout, echo)
    if reply is None:
        print("no reply")
    else:
        print(json.dumps(to_json(reply["body"]), ensure_ascii=False, indent=2, sort_keys=True))


if __name__ == "__main__":
    main(sys.argv[1:])
