#!/usr/bin/env bash
# The README's command that switches "WorkAsServer" and "WorkAsRenderer" on,
# run as printed, in a new user's setting: LUMIVO_HOME and XDG_DATA_HOME
# unset, HOME a fresh folder, the program started once before. Its next
# start hosts the renderer.
#   readme-settings.sh <path to lumivo> <README.md>     (inside lan-run.sh)
set -euo pipefail
source "$(dirname "$0")/program-support.sh"
program=$1
readme=$2
[ "${LUMIVO_LAN:-}" = "1" ] || { echo "needs the test LAN" >&2; exit 2; }
fresh_home
as_user=(env -u LUMIVO_HOME -u XDG_DATA_HOME -u DISPLAY -u WAYLAND_DISPLAY HOME="$home")

# start LOG: starts the program, waits for its start line.
start() {
  "${as_user[@]}" "$program" </dev/null >/dev/null 2>"$1" &
  pid=$!
  wait_started "$1"
}
# stop LOG: SIGINT, and exit status 0 expected.
stop() {
  stop_and_wait "$pid" "$1"
  pid=""
  [ $status -eq 0 ] || { echo "exit status $status after SIGINT" >&2; cat "$1" >&2; exit 1; }
}

start "$home/first.log"
stop "$home/first.log"
command=$(sed -n 's/^    \(python3 -c .*org\.lumivo\.Lumivo\.plist"\)$/\1/p' "$readme")
[ "$(grep -c . <<<"$command")" -eq 1 ] || { echo "not one settings command in the README:" >&2; echo "$command" >&2; exit 1; }
"${as_user[@]}" bash -c "$command" || { echo "the README's command failed" >&2; exit 1; }
/usr/bin/python3 - "$home/.local/share/lumivo/Library/Preferences/org.lumivo.Lumivo.plist" <<'PY'
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    p = plistlib.load(f)
assert p.get('WorkAsServer') is True and p.get('WorkAsRenderer') is True, p
PY

start "$home/second.log"
# The renderer's description, on one of the ports the program hosts devices on.
renderer=""
for _ in $(seq 1 50); do
  for port in $(sed -n 's/.*kit\.host: hosting .* on port \([0-9]*\)$/\1/p' "$home/second.log"); do
    if curl -sf --max-time 5 "http://${LUMIVO_LAN_ADDR}:$port/DeviceDescription.xml" 2>/dev/null |
         grep -q "<modelName>Lumivo MediaRenderer</modelName>"; then renderer=$port; fi
  done
  [ -n "$renderer" ] && break
  sleep 0.2
done
[ -n "$renderer" ] || { echo "the second start hosts no renderer:" >&2; cat "$home/second.log" >&2; exit 1; }
stop "$home/second.log"
echo "the README's command switched the renderer on (port $renderer)"
