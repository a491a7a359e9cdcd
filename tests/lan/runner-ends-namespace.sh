#!/usr/bin/env bash
# The LAN runner leaves nothing behind and touches nothing outside:
#  - the test command runs under the runner as the first process of a PID
#    namespace of its own (the second host in one nested in it);
#  - processes left running in either namespace, even ones that left their
#    session, are gone once the runner has ended;
#  - run in a namespace that is not fresh (here: the host's), it refuses.
set -euo pipefail
runner=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(env -u LUMIVO_LAN_INSIDE bash "$runner" --two-hosts -- bash -c '
  set -e
  echo "parent $PPID"
  echo "ns $(readlink /proc/self/ns/pid) $(readlink /proc/$LUMIVO_LAN_PEER_PID/ns/pid)"
  setsid sleep 300 </dev/null >/dev/null 2>&1 &
  nsenter -t "$LUMIVO_LAN_PEER_PID" -n -p -- setsid sleep 300 </dev/null >/dev/null 2>&1 &
  sleep 0.2
  exit 7
') && rc=0 || rc=$?
[ "$rc" -eq 7 ] || fail "the runner did not pass on the command's exit status 7 (got $rc): $out"
grep -qx "parent 1" <<<"$out" || fail "the runner is not the namespace's first process: $out"
read -r _ ns_main ns_peer < <(grep '^ns ' <<<"$out")
[ -n "$ns_main" ] && [ -n "$ns_peer" ] || fail "no namespaces reported: $out"
[ "$ns_main" != "$(readlink /proc/self/ns/pid)" ] || fail "the test ran in the host's PID namespace"
[ "$ns_main" != "$ns_peer" ] || fail "the second host shares the first host's PID namespace"

# The kernel ends a namespace's processes as its first process exits; give
# the reaping a moment on a loaded machine.
left=""
for _ in $(seq 1 50); do
  left=""
  for d in /proc/[0-9]*; do
    ns=$(readlink "$d/ns/pid" 2>/dev/null) || continue
    if [ "$ns" = "$ns_main" ] || [ "$ns" = "$ns_peer" ]; then left="$left ${d#/proc/}"; fi
  done
  [ -z "$left" ] && break
  sleep 0.1
done
[ -z "$left" ] || fail "processes left in the test namespaces:$left"

# Refusal: the host's namespace holds more than loopback.
if [ "$(ip -o link show | wc -l)" -gt 1 ]; then
  msg=$(LUMIVO_LAN_INSIDE=1 bash "$runner" -- true 2>&1) && rc=0 || rc=$?
  [ "$rc" -eq 2 ] || fail "the runner ran in a namespace that is not fresh (status $rc)"
  grep -q "not empty" <<<"$msg" || fail "no reason given for the refusal: $msg"
fi
echo "lan runner: PID namespaces end their processes; refusal holds"
