#!/usr/bin/env bash
# Starts the program with "WorkAsServer" and "WorkAsRenderer" on and expects
# gssdp-discover on the other host of the test LAN to find its media server
# (on port 1314) and its renderer; then interrupts it and expects exit 0.
#   devices-seen.sh <path to lumivo>     (inside lan-run.sh --two-hosts)
set -euo pipefail
source "$(dirname "$0")/program-support.sh"
program=$1
[ "${LUMIVO_LAN:-}" = "1" ] && [ -n "${LUMIVO_LAN_PEER_PID:-}" ] || { echo "needs the two-host test LAN" >&2; exit 2; }
fresh_home
write_settings "$home"
log="$home/stderr"
LUMIVO_HOME="$home" "$program" 2>"$log" &
pid=$!
wait_started "$log"

discover() {
  timeout 20 nsenter -t "$LUMIVO_LAN_PEER_PID" -n gssdp-discover -i "${LUMIVO_LAN_PEER_IFACE:-veth1}" -t "$1" -n 4 2>&1
}
rc=0
server=$(discover urn:schemas-upnp-org:device:MediaServer:1)
echo "$server" | grep -q "http://${LUMIVO_LAN_ADDR}:1314/" || { echo "no media server on port 1314 seen:" >&2; echo "$server" >&2; rc=1; }
renderer=$(discover urn:schemas-upnp-org:device:MediaRenderer:1)
location=$(echo "$renderer" | grep -o "http://${LUMIVO_LAN_ADDR}:[0-9]*/DeviceDescription.xml" | head -1 || true)
if [ -z "$location" ]; then
  echo "no renderer seen:" >&2; echo "$renderer" >&2; rc=1
else
  description=$(timeout 10 nsenter -t "$LUMIVO_LAN_PEER_PID" -n curl -s "$location")
  echo "$description" | grep -q "<modelName>Lumivo MediaRenderer</modelName>" || { echo "not our renderer: $description" >&2; rc=1; }
  echo "$description" | grep -q "<friendlyName>[^<]*: Lan Box</friendlyName>" || { echo "renderer name: $description" >&2; rc=1; }
fi
stop_and_wait "$pid" "$log"
pid=""
if [ $status -ne 0 ]; then echo "exit status $status after SIGINT" >&2; cat "$log" >&2; exit 1; fi
[ $rc -eq 0 ] || { cat "$log" >&2; exit 1; }
echo "media server and renderer seen from the other host"
