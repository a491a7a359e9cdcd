#!/usr/bin/env bash
# Starts the program with "WorkAsServer" and "WorkAsRenderer" on while the
# other host of the test LAN listens on the SSDP group; after SIGTERM every
# notification type that either device announced alive must have been
# withdrawn with ssdp:byebye before the program ended.
#   byebye-on-stop.sh <path to lumivo>     (inside lan-run.sh --two-hosts)
set -euo pipefail
source "$(dirname "$0")/program-support.sh"
program=$1
[ "${LUMIVO_LAN:-}" = "1" ] && [ -n "${LUMIVO_LAN_PEER_PID:-}" ] || { echo "needs the two-host test LAN" >&2; exit 2; }
home=$(mktemp -d)
pid=""
listener=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  [ -n "$listener" ] && kill -KILL "$listener" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
write_settings "$home"
heard="$home/heard"
nsenter -t "$LUMIVO_LAN_PEER_PID" -n /usr/bin/python3 "$(dirname "$0")/ssdp_listen.py" "$heard" &
listener=$!
wait_until grep -q listening "$heard" 2>/dev/null || { echo "the listener never started" >&2; exit 1; }

log="$home/stderr"
LUMIVO_HOME="$home" "$program" 2>"$log" &
pid=$!
wait_started "$log"
# Both devices announced (their second round comes a second after the first).
both_announced() {
  grep -q "ssdp:alive urn:schemas-upnp-org:device:MediaServer:1" "$heard" &&
    grep -q "ssdp:alive urn:schemas-upnp-org:device:MediaRenderer:1" "$heard"
}
wait_until both_announced || { echo "the devices were never announced" >&2; cat "$log" >&2; exit 1; }
sleep 1.5
stop_and_wait "$pid" "$log" TERM
pid=""
# The byebyes were sent before the program ended; the listener may still be
# writing them down.
all_withdrawn() {
  [ -z "$(comm -23 <(grep "^ssdp:alive " "$heard" | cut -d' ' -f2- | sort -u) \
                   <(grep "^ssdp:byebye " "$heard" | cut -d' ' -f2- | sort -u))" ]
}
wait_until all_withdrawn || true
kill -KILL "$listener" 2>/dev/null || true
wait "$listener" 2>/dev/null || true
listener=""

rc=0
[ $status -eq 0 ] || { echo "exit status $status after SIGTERM" >&2; rc=1; }
alive=$(grep "^ssdp:alive " "$heard" | cut -d' ' -f2- | sort -u)
bye=$(grep "^ssdp:byebye " "$heard" | cut -d' ' -f2- | sort -u)
for device in MediaServer MediaRenderer; do
  echo "$alive" | grep -q "device:$device:1" || { echo "no $device announced" >&2; rc=1; }
done
missing=$(comm -23 <(echo "$alive") <(echo "$bye"))
if [ -n "$missing" ]; then
  echo "announced but never withdrawn:" >&2; echo "$missing" >&2; rc=1
fi
if [ $rc -ne 0 ]; then echo "--- heard:" >&2; cat "$heard" >&2; echo "--- program:" >&2; tail -40 "$log" >&2; exit 1; fi
echo "every notification type of both devices withdrawn: $(echo "$bye" | wc -l) byebye"
