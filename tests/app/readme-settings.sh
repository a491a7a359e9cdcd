#!/usr/bin/env bash
# What the README tells a person to do to switch "WorkAsServer" and
# "WorkAsRenderer" on, done as a person would, in a new user's setting
# (LUMIVO_HOME and XDG_DATA_HOME unset, HOME a fresh folder): the headless
# program's Settings tab, a tap on each row the README names, then another
# tab. The program restarts its stack once and hosts the renderer, and the
# settings are stored for the next start.
#   readme-settings.sh <path to lumivo> <README.md>     (inside lan-run.sh)
set -euo pipefail
source "$(dirname "$0")/program-support.sh"
program=$1
readme=$2
[ "${LUMIVO_LAN:-}" = "1" ] || { echo "needs the test LAN" >&2; exit 2; }
fresh_home
as_user=(env -u LUMIVO_HOME -u XDG_DATA_HOME -u DISPLAY -u WAYLAND_DISPLAY HOME="$home")

# The rows the README names, quoted as the screen shows them.
for row in "Work as media server" "Work as media renderer"; do
  grep -q "\"$row\"" "$readme" || { echo "the README does not name the row \"$row\"" >&2; exit 1; }
done
grep -q "Settings tab" "$readme" || { echo "the README does not send the reader to the Settings tab" >&2; exit 1; }

log="$home/run.log"
mkfifo "$home/console"
console_out="$home/answers.txt"
"${as_user[@]}" "$program" --headless <"$home/console" >"$console_out" 2>"$log" &
pid=$!
exec 3>"$home/console"
wait_started "$log"

say "tap Settings"
say "tap Work as media server"
say "tap Work as media renderer"
starts_before=$(grep -c "UPNP STARTED" "$log" || true)
say "tap Files"

# One restart, and the renderer's description on one of the ports hosted since.
renderer=""
# hosted_renderer: after a new start of the stack, the port whose description
# is the renderer's, in `renderer`.
hosted_renderer() {
  [ "$(grep -c "UPNP STARTED" "$log" || true)" -gt "$starts_before" ] || return 1
  for port in $(sed -n 's/.*kit\.host: hosting .* on port \([0-9]*\)$/\1/p' "$log"); do
    if curl -sf --max-time 5 "http://${LUMIVO_LAN_ADDR}:$port/DeviceDescription.xml" 2>/dev/null |
         grep -q "<modelName>Lumivo MediaRenderer</modelName>"; then renderer=$port; return 0; fi
  done
  return 1
}
wait_until hosted_renderer ||
  { echo "leaving the Settings tab hosted no renderer:" >&2; cat "$log" >&2; exit 1; }
# A second restart would begin within a second of the first (the stack
# restarts 1 s after it stopped): a window for what must not happen, not a
# wait for a state.
sleep 1
say "tree"
restarts=$(( $(grep -c "UPNP STARTED" "$log") - starts_before ))
[ "$restarts" -eq 1 ] || { echo "$restarts restarts after leaving the Settings tab" >&2; exit 1; }

say "quit"
exec 3>&-
wait_until stopped "$pid" || { echo "the program did not end after quit" >&2; cat "$log" >&2; exit 1; }
status=0
wait "$pid" || status=$?
pid=""
[ $status -eq 0 ] || { echo "exit status $status after quit" >&2; cat "$log" >&2; exit 1; }
/usr/bin/python3 - "$home/.local/share/lumivo/Library/Preferences/org.lumivo.Lumivo.plist" <<'PY'
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    p = plistlib.load(f)
assert p.get('WorkAsServer') is True and p.get('WorkAsRenderer') is True, p
PY
echo "the Settings tab switched the renderer on (port $renderer)"
