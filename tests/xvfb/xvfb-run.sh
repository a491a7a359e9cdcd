#!/usr/bin/env bash
# Runs a command with its own X server: a fresh Xvfb on a free display.
#
#   xvfb-run.sh [--screen WxHxD] -- command [args...]
#
# Xvfb picks the display itself (-displayfd), so several runs at once never
# race for a number. The command gets DISPLAY, GDK_BACKEND=x11 and no
# WAYLAND_DISPLAY; the accessibility bus is kept out (GTK_A11Y=none,
# NO_AT_BRIDGE=1), since no test starts one. When the command ends, this
# script ends the server by its PID and returns the command's status.
# Inside tests/lan/lan-run.sh the namespace's end also ends the server, so
# a killed run leaves nothing behind either.
# Exported for the tests: LUMIVO_XVFB=1, LUMIVO_XVFB_PID.
set -euo pipefail

screen=1280x1024x24
while [ $# -gt 0 ]; do
  case "$1" in
    --screen) screen="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: xvfb-run.sh [--screen WxHxD] -- command [args...]" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "xvfb-run: Xvfb not found (package xvfb)" >&2; exit 2; }

log=$(mktemp -t lumivo-xvfb.XXXXXX)
xvfb_pid=""
finish() {
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -f "$log"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server writes its display number to fd 3 once it accepts clients.
coproc XVFB { exec Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>&1 1>/dev/null 2>"$log"; }
xvfb_pid=$XVFB_PID
display=""
if ! read -r -t 30 -u "${XVFB[0]}" display || [ -z "$display" ]; then
  echo "xvfb-run: Xvfb did not start:" >&2
  cat "$log" >&2
  exit 2
fi
# The command gets no end of the server's pipe.
rfd=${XVFB[0]} wfd=${XVFB[1]}
exec {rfd}<&- {wfd}>&-

export DISPLAY=":$display" GDK_BACKEND=x11 GTK_A11Y=none NO_AT_BRIDGE=1
export LUMIVO_XVFB=1 LUMIVO_XVFB_PID=$xvfb_pid
unset WAYLAND_DISPLAY
set +e
"$@"
rc=$?
set -e
exit $rc
