#!/usr/bin/env bash
# Lists the tests that a ctest run failed, one a line, with the time each
# took and the time-out it had:
#   failed-tests.sh <run name> <ctest log> <the run's ctest args...>
# prints "  <run> <test> <seconds> s of <time-out> s (<how it ended>)".
# The time-outs are read from the test directory's own list of tests
# (ctest --show-only=json-v1); a test without one has the run's --timeout.
set -euo pipefail
name=$1 log=$2
shift 2
dir=. default=""
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[$i]}" in
    --test-dir) dir=${args[$((i + 1))]} ;;
    --timeout) default=${args[$((i + 1))]} ;;
  esac
done
grep -q "The following tests FAILED:" "$log" || exit 0
ctest --test-dir "$dir" --show-only=json-v1 2>/dev/null |
  /usr/bin/python3 -c '
import json, re, sys
name, log, default = sys.argv[1], sys.argv[2], sys.argv[3]
timeouts = {}
try:
    for t in json.load(sys.stdin)["tests"]:
        for p in t.get("properties", []):
            if p["name"] == "TIMEOUT":
                timeouts[t["name"]] = p["value"]
except ValueError:
    pass
text = open(log, errors="replace").read()
failed = re.findall(r"^\s*\d+ - (\S+) \((.+)\)$", text.split("The following tests FAILED:")[-1], re.M)
for test, how in failed:
    times = re.findall(r"Test +#\d+: " + re.escape(test) + r" \.+.*?([0-9.]+) sec", text)
    took = times[-1] if times else "?"
    limit = timeouts.get(test, default or "none")
    if isinstance(limit, float) and limit.is_integer():
        limit = int(limit)
    print(f"  {name} {test} {took} s of {limit} s ({how})")
' "$name" "$log" "$default"
