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

# stop_and_wait PID LOG: sends SIGINT and waits (at most 30 s) for the
# program to end; sets `status` to its exit status, or shows LOG and fails
# the test if it is still running then.
stop_and_wait() {
  local pid=$1 log=$2
  kill -INT "$pid"
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "the program did not end within 30 s of SIGINT" >&2
    cat "$log" >&2
    exit 1
  fi
  status=0
  wait "$pid" || status=$?
}

# fresh_home: a new folder in `home`, and `pid` for the program a test starts;
# when the test ends, the program (if still running) is killed and the folder
# removed.
fresh_home() {
  home=$(mktemp -d)
  pid=""
  trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$home"' EXIT
}

# write_settings HOME: a private home whose settings turn the media server
# and the renderer on, with the device name "Lan Box".
write_settings() {
  mkdir -p "$1/Library/Preferences"
  /usr/bin/python3 - "$1/Library/Preferences/org.lumivo.Lumivo.plist" <<'PY'
import plistlib, sys
with open(sys.argv[1], 'wb') as f:
    plistlib.dump({'WorkAsServer': True, 'WorkAsRenderer': True, 'DeviceName': 'Lan Box'}, f)
PY
}
