#!/usr/bin/env bash
# Writes resources/images/qrcode.png: the QR code of the application's share
# page that the browser's page share sheet carries. Needs qrencode.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
qrencode -o "$root/resources/images/qrcode.png" -s 8 -m 2 "https://lumivo.app/share/web"
