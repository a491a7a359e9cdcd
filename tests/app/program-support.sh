# Sourced by the program's launch tests.

# wait_started LOG: waits (at most 20 s) until the program has written its
# start line to LOG; otherwise shows LOG and fails the test.
wait_started() {
  local log=$1
  for _ in $(seq 1 200); do
    grep -q "] Lumivo: started" "$log" && return 0
    sleep 0.1
  done
  echo "the program did not report its start" >&2
  cat "$log" >&2
  exit 1
}
