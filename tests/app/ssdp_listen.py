#!/usr/bin/python3
"""Listens on the SSDP group and writes every NOTIFY it hears, one a line:
"<NTS> <NT> <USN>", flushed at once. Runs until it is ended.

Usage: ssdp_listen.py OUT_FILE
"""
import socket
import struct
import sys


def main(out_path):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("", 1900))
    group = struct.pack("4s4s", socket.inet_aton("239.255.255.250"), socket.inet_aton("0.0.0.0"))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, group)
    with open(out_path, "a", buffering=1) as out:
        print("listening", file=out)
        while True:
            data, _ = sock.recvfrom(65535)
            lines = data.decode("latin-1").split("\r\n")
            if not lines or not lines[0].startswith("NOTIFY"):
                continue
            headers = {}
            for line in lines[1:]:
                if ":" in line:
                    k, v = line.split(":", 1)
                    headers[k.strip().upper()] = v.strip()
            print(headers.get("NTS", "-"), headers.get("NT", "-"), headers.get("USN", "-"), file=out)


if __name__ == "__main__":
    main(sys.argv[1])
