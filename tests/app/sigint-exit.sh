#!/usr/bin/env bash
# Starts the program on a fresh home folder, without a display, waits until
# it reports that it runs, interrupts it and expects exit status 0, the
# settings file that the launch writes and the headless host's picture of
# the main window. An unknown argument is refused before anything starts.
#   sigint-exit.sh <path to lumivo>
set -euo pipefail
program=$1
home=$(mktemp -d)
drain=""
cleanup() {
  [ -n "$drain" ] && kill "$drain" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
log="$home/stderr"
mkfifo "$home/pipe"
# Held open for reading and writing, so the program never meets a closed pipe.
exec 3<>"$home/pipe"

rc=0
env -u DISPLAY -u WAYLAND_DISPLAY LUMIVO_HOME="$home" "$program" --frobnicate >/dev/null 2>"$home/refused" || rc=$?
if [ $rc -ne 2 ] || ! grep -q 'unknown argument "--frobnicate"' "$home/refused"; then
  echo "an unknown argument gave status $rc:" >&2; cat "$home/refused" >&2; exit 1
fi
[ ! -e "$home/Library" ] || { echo "the refused launch wrote to the home folder" >&2; exit 1; }

env -u DISPLAY -u WAYLAND_DISPLAY LUMIVO_HOME="$home" "$program" </dev/null >"$home/stdout" 2>"$home/pipe" &
pid=$!
started=0
# Bounded wait for the start line, which the program writes once it is up.
while IFS= read -r -t 20 line <&3; do
  echo "$line" >>"$log"
  case "$line" in *"] Lumivo: started"*) started=1; break ;; esac
done
cat <&3 >>"$log" &
drain=$!
if [ $started -ne 1 ]; then
  echo "the program did not report its start" >&2
  cat "$log" >&2 || true
  kill -KILL $pid 2>/dev/null || true
  exit 1
fi
kill -INT $pid
rc=0
wait $pid || rc=$?
if [ $rc -ne 0 ]; then
  echo "exit status $rc after SIGINT" >&2
  cat "$log" >&2
  exit 1
fi
/usr/bin/python3 - "$home/Library/Preferences" <<'PY'
import glob, plistlib, sys
files = glob.glob(sys.argv[1] + '/*.plist')
assert len(files) == 1, files
with open(files[0], 'rb') as f:
    p = plistlib.load(f)
# The launch writes the version and the media server's identity, kept so
# that TVs see the same device at the next start.
import uuid
assert set(p) == {'AppVersion', 'MediaServerUUID'}, p
assert p['AppVersion'] == '1.0.5', p
uuid.UUID(p['MediaServerUUID'])
PY
screens=$(sed -n 's/^headless: screens in //p' "$home/stdout")
[ -n "$screens" ] && [ -s "$screens/window.png" ] || { echo "no headless picture of the window:" >&2; cat "$home/stdout" >&2; exit 1; }
/usr/bin/python3 - "$screens/window.png" <<'PY'
import sys
from PIL import Image
img = Image.open(sys.argv[1])
assert img.width > 0 and img.height > img.width, img.size
PY
echo "exit 0 after SIGINT"
