#!/usr/bin/env bash
# Runs the test command as on a busy machine: restricted to two CPUs (by
# default 0 and 1), on which two busy loops of the same priority run for the
# whole run, so that the run has about half of those CPUs.
#   busy-check.sh [CPU,CPU]
# Used to check that the suite holds on a loaded machine; not part of the
# test command. The loops are this script's children and end with it.
set -euo pipefail
cpus=${1:-0,1}
root=$(cd "$(dirname "$0")/.." && pwd)
loops=()
stop_loops() {
  for p in "${loops[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${loops[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap stop_loops EXIT
for _ in 1 2; do
  taskset -c "$cpus" bash -c 'while :; do :; done' &
  loops+=($!)
done
start=$SECONDS
rc=0
taskset -c "$cpus" bash "$root/scripts/test.sh" || rc=$?
echo "busy-check: the test command took $((SECONDS - start)) s on CPUs $cpus beside two busy loops (status $rc)"
exit $rc
