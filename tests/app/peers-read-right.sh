#!/usr/bin/env bash
# Starts the program headless with "WorkAsServer" and "WorkAsRenderer" on and
# a library of songs, EXIF photos and videos with non-ASCII names, then lets
# Debian's UPnP peers on the other host of the test LAN read it:
#   - GUPnP's Python bindings push a song, a video and a photo to the
#     renderer (gupnp_push.py): durations at once, the video plays headless;
#   - a Browse walk with curl over every resource (served_walk.py): sizes,
#     JPEG profiles and parent ids;
#   - mpd with its UPnP database and neighbours plugins lists the server,
#     lists its Music folder and plays a song from it (null output).
#   peers-read-right.sh <path to lumivo> [renderer|server|mpd ...]
#   (inside lan-run.sh --two-hosts; by hand, PUSH_ONLY="clip.mp4 ..." picks
#   gupnp_push.py's items and PEERS_LOG=FILE keeps the program's log)
set -euo pipefail
source "$(dirname "$0")/program-support.sh"
program=$1
shift
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(renderer server mpd)
here=$(cd "$(dirname "$0")" && pwd)
[ "${LUMIVO_LAN:-}" = "1" ] && [ -n "${LUMIVO_LAN_PEER_PID:-}" ] || { echo "needs the two-host test LAN" >&2; exit 2; }
peer_iface=${LUMIVO_LAN_PEER_IFACE:-veth1}
home=$(mktemp -d)
pid=""
origin=""
mpd_pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  [ -n "$origin" ] && kill "$origin" 2>/dev/null || true
  [ -n "$mpd_pid" ] && kill -KILL "$mpd_pid" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
on_peer() { nsenter -t "$LUMIVO_LAN_PEER_PID" -n "$@"; }

mkdir -p "$home/Library/Preferences" "$home/origin" "$home/music/Été" "$home/photos/Vacances d'été" \
  "$home/Documents/Dossier ünï"
/usr/bin/python3 - "$home/Library/Preferences/org.lumivo.Lumivo.plist" <<'PY'
import plistlib, sys
with open(sys.argv[1], 'wb') as f:
    plistlib.dump({'WorkAsServer': True, 'WorkAsRenderer': True, 'DeviceName': 'Peer Box'}, f)
PY

# 20 s media: a tone with tags, and a test pattern with sound.
song() {
  ffmpeg -loglevel error -f lavfi -i "sine=frequency=$2:duration=20" -c:a libmp3lame -b:a 64k \
    -metadata title="$3" -metadata artist="Artiste Ünï" -metadata album="Album d'été" "$1"
}
video() {
  ffmpeg -loglevel error -f lavfi -i "testsrc=size=$2:rate=25:duration=20" -f lavfi -i "sine=frequency=330:duration=20" \
    -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest -movflags +faststart "$1"
}
song "$home/origin/song.mp3" 440 "Pushed song"
video "$home/origin/clip.mp4" 320x240
song "$home/music/Été/Chanson d'été.mp3" 523 "Chanson d'été"
song "$home/music/Été/Ünïcode Sóng.mp3" 659 "Ünïcode Sóng"
video "$home/photos/Vacances d'été/Vidéo plage.mp4" 640x360
video "$home/Documents/Dossier ünï/Clip été.mp4" 320x240
# JPEGs with EXIF (camera, date, orientation) in each profile's size.
/usr/bin/python3 - "$home" <<'PY'
import sys
from PIL import Image
home = sys.argv[1]
def photo(path, w, h, colour):
    exif = Image.Exif()
    exif[0x010f] = "Caméra"          # Make
    exif[0x0110] = "Modèle 1"        # Model
    exif[0x0112] = 1                 # Orientation
    exif[0x0132] = "2024:07:14 12:30:00"
    Image.new("RGB", (w, h), colour).save(path, "JPEG", exif=exif.tobytes(), quality=85)
photo(home + "/origin/still.jpg", 320, 240, (200, 30, 30))
album = home + "/photos/Vacances d'été/"
photo(album + "Plage petite.jpg", 320, 240, (20, 120, 200))
photo(album + "Mer moyenne.jpg", 640, 480, (20, 200, 120))
photo(album + "Forêt grande.jpg", 1024, 768, (120, 200, 20))
photo(album + "Ville très grande.jpg", 2048, 1536, (200, 200, 20))
photo(home + "/Documents/Dossier ünï/Été petit.jpg", 320, 240, (90, 90, 90))
photo(home + "/Documents/Dossier ünï/Été moyen.jpg", 800, 600, (60, 60, 160))
PY

on_peer /usr/bin/python3 -u "$here/range_origin.py" "$LUMIVO_LAN_PEER_ADDR" 8765 "$home/origin" \
  >"$home/origin.log" 2>&1 &
origin=$!
for _ in $(seq 1 100); do
  on_peer curl -sfI --max-time 2 -o /dev/null "http://${LUMIVO_LAN_PEER_ADDR}:8765/song.mp3" && break
  sleep 0.1
done

# mpd runs before the program, as a music daemon does: it hears the server's
# announcements rather than the answers to its own search.
source "$here/mpd-support.sh"
case " ${parts[*]} " in *" mpd "*) mpd_start "$home/mpd" ;; esac

log="$home/program.log"
LUMIVO_HOME="$home" LUMIVO_MUSIC_DIR="$home/music" LUMIVO_PHOTOS_DIR="$home/photos" \
  LUMIVO_AUDIO_SINK="fakesink sync=true" "$program" --headless </dev/null >"$log" 2>&1 &
pid=$!
wait_started "$log"

discover() {
  timeout 20 nsenter -t "$LUMIVO_LAN_PEER_PID" -n gssdp-discover -i "$peer_iface" -t "$1" -n 4 2>&1 || true
}
rc=0
for part in "${parts[@]}"; do
  case "$part" in
  renderer)
    location=$(discover urn:schemas-upnp-org:device:MediaRenderer:1 |
      grep -o "http://${LUMIVO_LAN_ADDR}:[0-9]*/DeviceDescription.xml" | head -1 || true)
    if [ -z "$location" ]; then echo "FAIL no renderer seen from the other host" >&2; rc=1; continue; fi
    timeout 400 nsenter -t "$LUMIVO_LAN_PEER_PID" -n /usr/bin/python3 "$here/gupnp_push.py" "$peer_iface" "$location" \
      "http://${LUMIVO_LAN_PEER_ADDR}:8765" ${PUSH_ONLY:-} || rc=1
    ;;
  server)
    timeout 300 nsenter -t "$LUMIVO_LAN_PEER_PID" -n /usr/bin/python3 "$here/served_walk.py" "http://${LUMIVO_LAN_ADDR}:1314" || rc=1
    ;;
  mpd)
    mpd_check "$home/mpd" || rc=1
    ;;
  esac
done

stop_and_wait "$pid" "$log"
pid=""
[ -z "${PEERS_LOG:-}" ] || cp "$log" "$PEERS_LOG"
if [ $status -ne 0 ]; then echo "exit status $status after SIGINT" >&2; rc=1; fi
if [ $rc -ne 0 ]; then
  echo "--- the program's log" >&2; tail -n 200 "$log" >&2
  echo "--- the origin's requests" >&2; cat "$home/origin.log" >&2
  exit 1
fi
echo "the peers read every value right"
