#!/usr/bin/env bash
# Checks tests/xvfb/xvfb-run.sh: the command sees a working display of the
# asked size, two runs at once get different displays, the command's status
# comes back, and the server is gone when the runner returns.
set -euo pipefail
runner="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v xdotool >/dev/null || fail "xdotool not found (package xdotool)"

probe='echo "$LUMIVO_XVFB_PID $DISPLAY"; xdotool getdisplaygeometry; sleep 1'
out_a=$(mktemp) out_b=$(mktemp)
trap 'rm -f "$out_a" "$out_b"' EXIT
"$runner" --screen 640x480x24 -- bash -c "$probe" >"$out_a" &
a=$!
"$runner" -- bash -c "$probe" >"$out_b" &
b=$!
wait $a || fail "first run failed"
wait $b || fail "second run failed"

read -r pid_a display_a < <(sed -n 1p "$out_a")
read -r pid_b display_b < <(sed -n 1p "$out_b")
[ "$(sed -n 2p "$out_a")" = "640 480" ] || fail "first display is $(sed -n 2p "$out_a"), not 640 480"
[ "$(sed -n 2p "$out_b")" = "1280 1024" ] || fail "second display is $(sed -n 2p "$out_b"), not 1280 1024"
[ "$display_a" != "$display_b" ] || fail "both runs got display $display_a"
for pid in "$pid_a" "$pid_b"; do
  if [ "$(cat /proc/$pid/comm 2>/dev/null || true)" = "Xvfb" ]; then
    fail "Xvfb $pid is still running after its runner returned"
  fi
done

set +e
"$runner" -- bash -c 'exit 7'
rc=$?
set -e
[ $rc -eq 7 ] || fail "the runner returned $rc, not the command's 7"
echo "xvfb runner: displays $display_a and $display_b, servers ended"
