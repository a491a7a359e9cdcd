#!/usr/bin/python3
"""A control point's one SOAP action, for a journey that runs it on the
LAN's other host.

Usage: controller.py DESCRIPTION_URL SERVICE ACTION [NAME=VALUE...]
Prints the answer's arguments as JSON ({"error": CODE} for a fault).
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "kit"))
from devices_soap import soap, services  # noqa: E402

_, found = services(sys.argv[1])
outs, err = soap(found[sys.argv[2]], sys.argv[3], [tuple(a.split("=", 1)) for a in sys.argv[4:]])
print(json.dumps({"error": err} if err else outs))
