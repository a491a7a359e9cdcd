#!/usr/bin/env bash
# Starts the program with "WorkAsRenderer" on, in its window on a private X
# server, and lets a controller on the other host of the test LAN push a
# video served by an origin on that host: the video plays on the program's
# screen, the renderer reports PLAYING, and Stop brings the home screen back;
# then a photo shows in the photo viewer until Stop.
#   video-on-screen.sh <path to lumivo> <output folder for the grabs>
#   (inside lan-run.sh --two-hosts, under xvfb-run.sh)
set -euo pipefail
source "$(dirname "$0")/program-support.sh"
program=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
[ "${LUMIVO_LAN:-}" = "1" ] && [ -n "${LUMIVO_LAN_PEER_PID:-}" ] || { echo "needs the two-host test LAN" >&2; exit 2; }
[ -n "${DISPLAY:-}" ] || { echo "needs an X server (xvfb-run.sh)" >&2; exit 2; }
home=$(mktemp -d)
pid=""
origin=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  [ -n "$origin" ] && kill "$origin" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

mkdir -p "$home/Library/Preferences" "$home/origin"
/usr/bin/python3 - "$home/Library/Preferences/org.lumivo.Lumivo.plist" <<'PY'
import plistlib, sys
with open(sys.argv[1], 'wb') as f:
    plistlib.dump({'WorkAsRenderer': True, 'DeviceName': 'Screen Box'}, f)
PY
# 30 s of ffmpeg's test pattern (colour bars, a seconds counter) with a
# white bar moving right at 8 pixels a second, never coming back.
ffmpeg -loglevel error -f lavfi \
  -i "testsrc=size=320x240:rate=25[a];color=c=white:s=40x200:r=25[b];[a][b]overlay=x=20+8*t:y=20" \
  -t 30 -c:v libx264 -pix_fmt yuv420p \
  -movflags +faststart "$home/origin/pattern.mp4"
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240 -frames:v 1 "$home/origin/still.png"

# The origin runs on the controller's host.
nsenter -t "$LUMIVO_LAN_PEER_PID" -n /usr/bin/python3 -u -m http.server 8765 --bind "$LUMIVO_LAN_PEER_ADDR" \
  --directory "$home/origin" >"$home/origin.log" 2>&1 &
origin=$!
# The origin must answer before anything is pushed: a player whose first fetch
# is refused gives up on the item, as a TV would.
origin_answers() {
  nsenter -t "$LUMIVO_LAN_PEER_PID" -n curl -sfI --max-time 2 -o /dev/null "http://${LUMIVO_LAN_PEER_ADDR}:8765/pattern.mp4"
}
wait_until origin_answers || true
nsenter -t "$LUMIVO_LAN_PEER_PID" -n curl -sfI --max-time 2 -o /dev/null "http://${LUMIVO_LAN_PEER_ADDR}:8765/pattern.mp4" ||
  { echo "the origin does not answer:" >&2; cat "$home/origin.log" >&2; exit 1; }

log="$home/program.log"
LUMIVO_HOME="$home" LUMIVO_AUDIO_SINK="fakesink sync=true" "$program" </dev/null >"$log" 2>&1 &
pid=$!
wait_started "$log"
grep -q "^headless:" "$log" && { echo "the program ran headless although there is a display" >&2; cat "$log" >&2; exit 1; }

renderer=$(timeout 20 nsenter -t "$LUMIVO_LAN_PEER_PID" -n gssdp-discover -i "${LUMIVO_LAN_PEER_IFACE:-veth1}" \
  -t urn:schemas-upnp-org:device:MediaRenderer:1 -n 4 2>&1 || true)
location=$(echo "$renderer" | grep -o "http://${LUMIVO_LAN_ADDR}:[0-9]*/DeviceDescription.xml" | head -1 || true)
[ -n "$location" ] || { echo "no renderer seen from the other host:" >&2; echo "$renderer" >&2; cat "$log" >&2; exit 1; }

rc=0
timeout 150 nsenter -t "$LUMIVO_LAN_PEER_PID" -n /usr/bin/python3 "$here/video_on_screen.py" "$location" \
  "http://${LUMIVO_LAN_PEER_ADDR}:8765/pattern.mp4" "$$" "$out" || rc=$?

stop_and_wait "$pid" "$log"
pid=""
if [ $status -ne 0 ]; then echo "exit status $status after SIGINT" >&2; rc=1; fi
cp "$log" "$out/program.log"
if [ $rc -ne 0 ]; then cat "$log" >&2; echo "the origin's requests:" >&2; cat "$home/origin.log" >&2; exit 1; fi
echo "a pushed video plays on the program's screen"
