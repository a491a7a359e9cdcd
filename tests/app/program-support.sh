# Sourced by the program's launch tests.

# One deadline for the whole test: every wait below gives up at the same
# moment, LUMIVO_TEST_PATIENCE seconds after the test began (default 500 s,
# inside the tests' CTest time-out of 600 s). A busy machine only makes a test
# slower; a fault still fails it, with its own message rather than a
# time-out.
test_deadline=$((SECONDS + ${LUMIVO_TEST_PATIENCE:-500}))

# wait_until CMD...: runs CMD every 0.1 s until it succeeds (status 0), or
# returns 1 once the test's deadline has passed.
wait_until() {
  until "$@"; do
    [ "$SECONDS" -lt "$test_deadline" ] || return 1
    sleep 0.1
  done
}

# running PID: the process is still there.
running() { kill -0 "$1" 2>/dev/null; }
# stopped PID: it is not.
stopped() { ! kill -0 "$1" 2>/dev/null; }

# wait_started LOG: waits until the program has written its start line to
# LOG; otherwise shows LOG and fails the test.
wait_started() {
  local log=$1
  wait_until grep -q "] Lumivo: started" "$log" && return 0
  echo "the program did not report its start" >&2
  cat "$log" >&2
  exit 1
}

# stop_and_wait PID LOG [SIGNAL]: sends SIGINT (or SIGNAL) and waits for the
# program to end; sets `status` to its exit status, or shows LOG and fails
# the test if it is still running at the deadline.
stop_and_wait() {
  local pid=$1 log=$2 signal=${3:-INT}
  kill "-$signal" "$pid"
  if ! wait_until stopped "$pid"; then
    echo "the program did not end after SIG$signal" >&2
    cat "$log" >&2
    exit 1
  fi
  status=0
  wait "$pid" || status=$?
}

# The headless console of a program whose standard input is fd 3 and whose
# standard output goes to $console_out: each command is answered with a line
# "ok" or "error ...".
console_answers() { grep -E '^(ok|error)' "$console_out" 2>/dev/null || true; }
# say COMMAND: sends one console command and waits for its answer; an error
# (or no answer by the deadline) fails the test.
say() {
  local before
  before=$(console_answers | wc -l)
  echo "$1" >&3
  answered() { [ "$(console_answers | wc -l)" -gt "$before" ]; }
  if ! wait_until answered; then
    echo "no answer to \"$1\"" >&2
    exit 1
  fi
  if console_answers | tail -n 1 | grep -q '^error'; then
    echo "\"$1\" failed: $(console_answers | tail -n 1)" >&2
    exit 1
  fi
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
