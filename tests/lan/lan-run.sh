#!/usr/bin/env bash
# Runs a command inside a fresh private network namespace: the test LAN.
#
#   lan-run.sh [--two-hosts] -- command [args...]
#
# The namespace is also a PID namespace of its own (unshare -p -f
# --mount-proc), with this script as its first process: when the script
# ends, the kernel ends every process left in it, and nothing outside the
# namespace can be hit by a PID that was reused. If the runner itself is
# killed (a test timeout), unshare's --kill-child ends the script and so
# the whole namespace.
#
# Inside: loopback up, a veth pair veth0 (192.0.2.10/24) and veth1
# (192.0.2.11/24), a route for 224.0.0.0/4 and a default route on veth0, so
# that multicast and 255.255.255.255 both work without ever leaving the
# machine. With --two-hosts, veth1 lives in a second namespace held by a
# sleeping process, the first process of a PID namespace nested in ours; its
# PID is exported as LUMIVO_LAN_PEER_PID, and
# "nsenter -t $LUMIVO_LAN_PEER_PID -n CMD" runs CMD on the second host.
# Exported for the tests: LUMIVO_LAN=1, LUMIVO_LAN_IFACE=veth0,
# LUMIVO_LAN_ADDR=192.0.2.10, LUMIVO_LAN_PEER_ADDR=192.0.2.11,
# LUMIVO_LAN_PEER_IFACE=veth1.
set -euo pipefail

two_hosts=0
while [ $# -gt 0 ]; do
  case "$1" in
    --two-hosts) two_hosts=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: lan-run.sh [--two-hosts] -- command [args...]" >&2; exit 2; }

if [ "${LUMIVO_LAN_INSIDE:-}" != "1" ]; then
  command -v unshare >/dev/null || { echo "lan-run: unshare not found" >&2; exit 2; }
  args=()
  [ $two_hosts -eq 1 ] && args+=(--two-hosts)
  # --mount-proc gives the LAN a mount namespace of its own (mounts private):
  # tests compare it with this one before they mount anything.
  exec env LUMIVO_LAN_INSIDE=1 LUMIVO_LAN_HOST_MNTNS="$(readlink /proc/self/ns/mnt)" \
    unshare -n -p -f --mount-proc --kill-child -- "$0" "${args[@]}" -- "$@"
fi

# From here on we are inside the new namespace.
links=$(ip -o link show | wc -l)
if [ "$links" -ne 1 ]; then
  echo "lan-run: refusing to run: the new namespace is not empty:" >&2
  ip -o link show >&2
  exit 2
fi
if [ "$$" -ne 1 ]; then
  echo "lan-run: refusing to run: not the first process of a new PID namespace" >&2
  exit 2
fi
my_ns=$(readlink /proc/self/ns/net)
# Nothing to clean up on exit: this script is the namespace's first process,
# so its end ends everything started in the namespace, the second host's too.

sysctl -qw net.ipv6.conf.default.accept_dad=0 || true
sysctl -qw net.ipv6.conf.all.accept_dad=0 || true
ip link set lo up

if [ $two_hosts -eq 1 ]; then
  # The sleeper is the first process of the second host's PID namespace;
  # unshare (our child) waits for it.
  unshare -n -p -f --kill-child -- sleep 3600 &
  holder=$!
  # Wait until the sleeper runs in its own network namespace.
  # (for 20 s at least: a loaded two-CPU machine can be slow to schedule it)
  peer_pid=""
  for _ in $(seq 1 2000); do
    child=$(cat "/proc/$holder/task/$holder/children" 2>/dev/null || true)
    child=${child%% *}
    if [ -n "$child" ]; then
      ns=$(readlink "/proc/$child/ns/net" 2>/dev/null || true)
      if [ -n "$ns" ] && [ "$ns" != "$my_ns" ]; then peer_pid=$child; break; fi
    fi
    sleep 0.01
  done
  [ -n "$peer_pid" ] || { echo "lan-run: the second host did not come up" >&2; exit 2; }
  nsenter -t "$peer_pid" -n sysctl -qw net.ipv6.conf.default.accept_dad=0 || true
  nsenter -t "$peer_pid" -n ip link set lo up
  ip link add veth0 type veth peer name veth1 netns "$peer_pid"
  ip addr add 192.0.2.10/24 dev veth0
  ip link set veth0 up multicast on
  nsenter -t "$peer_pid" -n ip addr add 192.0.2.11/24 dev veth1
  nsenter -t "$peer_pid" -n ip link set veth1 up multicast on
  nsenter -t "$peer_pid" -n ip route add 224.0.0.0/4 dev veth1
  nsenter -t "$peer_pid" -n ip route add default dev veth1
  export LUMIVO_LAN_PEER_PID=$peer_pid
else
  ip link add veth0 type veth peer name veth1
  ip addr add 192.0.2.10/24 dev veth0
  ip addr add 192.0.2.11/24 dev veth1
  ip link set veth0 up multicast on
  ip link set veth1 up multicast on
fi
ip route add 224.0.0.0/4 dev veth0
ip route add default dev veth0

# Wait for the links to come up (carrier on both ends). Ask ip, not /sys:
# the /sys mounted here is the outer namespace's and has no veth0. For 10 s at least.
for _ in $(seq 1 1000); do
  ip -o link show veth0 2>/dev/null | grep -q 'LOWER_UP' && break
  sleep 0.01
done

export LUMIVO_LAN=1 LUMIVO_LAN_IFACE=veth0 LUMIVO_LAN_ADDR=192.0.2.10
export LUMIVO_LAN_PEER_ADDR=192.0.2.11 LUMIVO_LAN_PEER_IFACE=veth1
export LUMIVO_INTERFACE=veth0
set +e
"$@"
rc=$?
set -e
exit $rc
