#!/usr/bin/env bash
# Without a session bus (a plain console, a build machine) the program opens
# its window quietly: no warning from GTK or GLib, and one line saying which
# features are off. GTK's accessibility is left as a desktop would have it
# (this runner's GTK_A11Y=none is taken away).
#   quiet-without-bus.sh <path to lumivo>     (inside lan-run.sh and xvfb-run.sh)
set -euo pipefail
source "$(dirname "$0")/program-support.sh"
program=$1
[ "${LUMIVO_LAN:-}" = "1" ] && [ -n "${DISPLAY:-}" ] || { echo "needs the test LAN and an X server" >&2; exit 2; }
fresh_home
log="$home/stderr"
env -u GTK_A11Y -u NO_AT_BRIDGE -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR LUMIVO_HOME="$home" \
  "$program" </dev/null >/dev/null 2>"$log" &
pid=$!
wait_started "$log"
# Until its window shows (GTK has then set up the window's accessibility).
window_shown() { xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; }
wait_until window_shown || { echo "no window shown" >&2; cat "$log" >&2; exit 1; }
stop_and_wait "$pid" "$log"
pid=""
[ $status -eq 0 ] || { echo "exit status $status after SIGINT" >&2; cat "$log" >&2; exit 1; }
rc=0
if grep -nE '(WARNING|CRITICAL) \*\*' "$log" >&2; then echo "warnings on the console" >&2; rc=1; fi
[ "$(grep -c 'no session bus' "$log")" -eq 1 ] || { echo "not one line about the missing bus" >&2; rc=1; }
[ $rc -eq 0 ] || { cat "$log" >&2; exit 1; }
echo "started quietly without a session bus"
