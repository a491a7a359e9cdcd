#!/usr/bin/env bash
# On a private session bus, a second start on the same home folder hands its
# command line to the running program and ends with status 0: "--shortcut
# TWO" makes the first one open the music screens (not in this build yet: it
# says so), and a file named by a path relative to the second start's folder
# is copied into "Shared" (the original kept) and shown in the first one's
# Files tab. A start on another home folder runs on its own. With "window"
# the programs run in their windows (under xvfb-run.sh), and the Files tab
# is not read back.
#   second-start.sh <path to lumivo> [headless|window]
#   (inside lan-run.sh, under dbus-run-session)
set -euo pipefail
source "$(dirname "$0")/program-support.sh"
program=$1
mode=${2:-headless}
# How each start runs: in a window, or without a display.
if [ "$mode" = window ]; then
  [ -n "${DISPLAY:-}" ] || { echo "needs an X server" >&2; exit 2; }
  run=(env)
else
  run=(env -u DISPLAY -u WAYLAND_DISPLAY)
fi
[ "${LUMIVO_LAN:-}" = "1" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "needs the test LAN and a session bus" >&2; exit 2; }
fresh_home
log="$home/first.log"
mkfifo "$home/console"
# Held open for reading and writing: the first program's console input.
exec 3<>"$home/console"
"${run[@]}" LUMIVO_HOME="$home/sandbox" "$program" <&3 >"$log" 2>&1 &
pid=$!
wait_started "$log"

# waits_for TEXT: until TEXT shows in the first program's output.
waits_for() {
  wait_until grep -qF -- "$1" "$log" && return 0
  echo "the running program never showed: $1" >&2
  cat "$log" >&2
  exit 1
}

# The quick action: the music screens (their segue) are asked for on the home screen.
rc=0
"${run[@]}" LUMIVO_HOME="$home/sandbox" "$program" --shortcut TWO >"$home/second.log" 2>&1 || rc=$?
[ $rc -eq 0 ] || { echo "the second start ended with $rc:" >&2; cat "$home/second.log" >&2; exit 1; }
waits_for 'opening the screens of segueToMusic'
grep -q "Lumivo: started" "$home/second.log" && { echo "the second start ran a program of its own" >&2; exit 1; }

# A document, by a relative path.
mkdir -p "$home/elsewhere"
echo "a note" >"$home/elsewhere/note.txt"
(cd "$home/elsewhere" && "${run[@]}" LUMIVO_HOME="$home/sandbox" "$program" note.txt) \
  >"$home/third.log" 2>&1 || { echo "the document's start failed:" >&2; cat "$home/third.log" >&2; exit 1; }
wait_until cmp -s "$home/elsewhere/note.txt" "$home/sandbox/Documents/Shared/note.txt" || true
cmp "$home/elsewhere/note.txt" "$home/sandbox/Documents/Shared/note.txt"
# The Files tab shows it (the reveal takes its time: ask for the tree again).
shown=0
[ "$mode" = window ] && shown=1
# shows_note: asks for the tree and reads it (the answer comes at once; the
# reveal may not be done yet, so ask again until it is).
shows_note() {
  local lines
  lines=$(wc -l <"$log")
  echo "tree" >&3
  answered_tree() { [ "$(tail -n +"$((lines + 1))" "$log" | grep -c '^ok')" -gt 0 ]; }
  wait_until answered_tree || return 1
  grep -qF 'text="note.txt"' "$log"
}
[ $shown -eq 1 ] || { wait_until shows_note && shown=1; } || true
[ $shown -eq 1 ] || { echo "the Files tab never showed the document" >&2; cat "$log" >&2; exit 1; }

# Another home folder: a program of its own, which the first never hears of.
"${run[@]}" LUMIVO_HOME="$home/other" "$program" </dev/null >"$home/other.log" 2>&1 &
other=$!
wait_started "$home/other.log"
kill -INT "$other"
wait "$other" || { echo "the other program did not end well" >&2; cat "$home/other.log" >&2; exit 1; }

stop_and_wait "$pid" "$log"
pid=""
[ $status -eq 0 ] || { echo "exit status $status after SIGINT" >&2; cat "$log" >&2; exit 1; }
echo "the second starts reached the running program"
