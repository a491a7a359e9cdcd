#!/usr/bin/env bash
# Starts the program on a fresh home folder, waits until it reports that it
# runs, interrupts it and expects exit status 0 and the settings file that
# the launch writes.
#   sigint-exit.sh <path to lumivo>
set -euo pipefail
program=$1
home=$(mktemp -d)
drain=""
cleanup() {
  [ -n "$drain" ] && kill "$drain" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
log="$home/stderr"
mkfifo "$home/pipe"
# Held open for reading and writing, so the program never meets a closed pipe.
exec 3<>"$home/pipe"

LUMIVO_HOME="$home" "$program" 2>"$home/pipe" &
pid=$!
started=0
# Bounded wait for the start line, which the program writes once it is up.
while IFS= read -r -t 20 line <&3; do
  echo "$line" >>"$log"
  case "$line" in *"] Lumivo: started"*) started=1; break ;; esac
done
cat <&3 >>"$log" &
drain=$!
if [ $started -ne 1 ]; then
  echo "the program did not report its start" >&2
  cat "$log" >&2 || true
  kill -KILL $pid 2>/dev/null || true
  exit 1
fi
kill -INT $pid
rc=0
wait $pid || rc=$?
if [ $rc -ne 0 ]; then
  echo "exit status $rc after SIGINT" >&2
  cat "$log" >&2
  exit 1
fi
/usr/bin/python3 - "$home/Library/Preferences" <<'PY'
import glob, plistlib, sys
files = glob.glob(sys.argv[1] + '/*.plist')
assert len(files) == 1, files
with open(files[0], 'rb') as f:
    p = plistlib.load(f)
assert p == {'AppVersion': '1.0.5'}, p
PY
echo "exit 0 after SIGINT"
