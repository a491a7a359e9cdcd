#!/usr/bin/env bash
# scripts/install-deps.sh against stub apt-get, dpkg-query, systemctl and
# update-rc.d: which packages each mode asks for, that every apt-get call
# waits for the package lock, that service starts are refused only while the
# test packages are installed and only for peers they bring, and that no
# service installed before is ever handed to systemctl or update-rc.d.
#   install-deps-stubbed.sh <source tree>
# Runs as root, in a mount namespace of its own with empty /usr/sbin and
# /run/lock, so that the policy file and the lock never touch the machine.
set -euo pipefail
src=$(cd "$1" && pwd)
if [ "${LUMIVO_STUBBED_INSIDE:-}" != "1" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "needs root (a mount namespace)"; exit 77; }
  exec env LUMIVO_STUBBED_INSIDE=1 unshare -m --propagation private -- "$0" "$@"
fi
mount -t tmpfs tmpfs /usr/sbin
[ ! -d /run/lock ] || mount -t tmpfs tmpfs /run/lock
# A machine with an init system (the policy leaves its other services to it).
: >/usr/sbin/init

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; echo "--- calls:" >&2; cat "$work/log" >&2 2>/dev/null || true; exit 1; }
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
# dpkg-query -W -f=FORMAT PACKAGE...: "<name> install ok installed" for each installed one.
for p; do case "$p" in -*) ;; *) echo "$p" ;; esac; done >"$STUB_WORK/asked"
grep -xF -f "$STUB_WORK/installed" "$STUB_WORK/asked" | sed 's/$/ install ok installed/'
[ "$(grep -cxF -f "$STUB_WORK/installed" "$STUB_WORK/asked")" -eq "$(wc -l <"$STUB_WORK/asked")" ]
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/bash
# Logs its arguments, whether a policy refuses services, and the policy's
# answers; "installs" the packages it is given.
policy=/usr/sbin/policy-rc.d
verdicts=""
if [ -x "$policy" ]; then
  for unit in gmediarender minidlna.service nginx avahi-daemon.socket cups; do
    rc=0; "$policy" --quiet "$unit" start || rc=$?; verdicts+=" $unit=$rc"
  done
fi
echo "apt-get $* |policy:${verdicts:- none}" >>"$STUB_WORK/log"
[ "${STUB_APT_FAILS:-}" = 1 ] && [[ " $* " = *" install "* ]] && exit 100
seen=0
for a; do
  if [ $seen -eq 1 ] && [ "${a#-}" = "$a" ]; then
    echo "$a" >>"$STUB_WORK/installed"
    [ "$a" = nginx ] && echo nginx-common >>"$STUB_WORK/installed"
  fi
  [ "$a" = install ] && seen=1
done
exit 0
STUB
printf '#!/bin/sh\necho "systemctl $*" >>"$STUB_WORK/log"\n' >"$work/bin/systemctl"
printf '#!/bin/sh\necho "update-rc.d $*" >>"$STUB_WORK/log"\n' >"$work/bin/update-rc.d"
chmod +x "$work/bin"/*

lists() { grep -hvE '^[[:space:]]*(#|$)' "$@"; }
run_pkgs=$(lists "$src/scripts/packages.txt")
test_pkgs=$(lists "$src/scripts/packages-test.txt")

# scenario <mode args> -- <packages not installed...>: the machine has every
# package of both lists but those; runs the script and keeps its status.
scenario() {
  local args=()
  while [ "$1" != "--" ]; do args+=("$1"); shift; done
  shift
  : >"$work/log"
  { echo "$run_pkgs"; echo "$test_pkgs"; echo nginx-common; } | grep -vxF -f <(printf '%s\n' "$@" "") >"$work/installed" || true
  status=0
  STUB_WORK=$work PATH="$work/bin:$PATH" bash "$src/scripts/install-deps.sh" "${args[@]}" \
    >"$work/out" 2>&1 || status=$?
}
# installs: the packages of each apt-get install call, one call a line.
installs() { sed -n 's/^apt-get .* install -y --no-install-recommends \(.*\) |policy.*/\1/p' "$work/log"; }
no_service_calls() { ! grep -qE '^(systemctl|update-rc.d) ' "$work/log" || fail "$1: a service was handed over"; }

# The lists: the program's holds no test peer nor test tool; none is in both.
for p in gmediarender minidlna nginx gupnp-tools chromium xvfb xdotool eyed3 libgtest-dev libgmock-dev \
         avahi-daemon clang-14; do
  grep -qxF "$p" <<<"$run_pkgs" && fail "the program's list holds $p"
  grep -qxF "$p" <<<"$test_pkgs" || fail "the tests' list lacks $p"
done
dups=$(printf '%s\n%s\n' "$run_pkgs" "$test_pkgs" | sort | uniq -d)
[ -z "$dups" ] || fail "in both lists: $dups"

# Nothing missing: no apt at all, in either mode.
for mode in "" --tests; do
  scenario $mode --
  [ $status -eq 0 ] || fail "nothing missing ($mode): status $status: $(cat "$work/out")"
  [ ! -s "$work/log" ] || fail "nothing missing ($mode): calls made"
done

# The run mode asks for the program's missing packages only and touches no
# service, though test peers are missing too.
scenario -- libgtk-4-dev python3-fontforge gmediarender minidlna avahi-daemon libgtest-dev
[ $status -eq 0 ] || fail "run mode: status $status: $(cat "$work/out")"
[ "$(installs)" = "libgtk-4-dev python3-fontforge" ] || fail "run mode asked for: $(installs)"
grep -q '^apt-get .* update |policy: none$' "$work/log" || fail "run mode: no plain apt-get update"
grep -q 'install .*|policy: none$' "$work/log" || fail "run mode: services refused while the program's packages install"
no_service_calls "run mode"

# The test mode: the program's packages first, with no refusal; then the
# test packages, with the new peers (gmediarender, nginx) refused and every
# other service (the peers installed before, a service of the machine) left
# to the init system; then only the new peers are disabled.
scenario --tests -- libwebkitgtk-6.0-dev gmediarender nginx nginx-common libgtest-dev
[ $status -eq 0 ] || fail "test mode: status $status: $(cat "$work/out")"
[ "$(installs)" = "libwebkitgtk-6.0-dev
libgtest-dev gmediarender nginx" ] || fail "test mode asked for: $(installs)"
[ "$(grep -c ' update ' "$work/log")" -eq 1 ] || fail "apt-get update ran more than once"
grep -q 'install .* libwebkitgtk-6.0-dev |policy: none$' "$work/log" || fail "refusals while the program's packages install"
grep -q 'install .* libgtest-dev gmediarender nginx |policy: gmediarender=101 minidlna.service=0 nginx=101 avahi-daemon.socket=0 cups=0$' \
  "$work/log" || fail "the refusals while the test packages install"
[ ! -e /usr/sbin/policy-rc.d ] || fail "the policy is left behind"
for svc in minidlna avahi-daemon; do
  grep -qE "^(systemctl|update-rc.d) .*\b$svc\b" "$work/log" && fail "$svc, installed before, was handed over"
done
grep -qE '^systemctl disable (--now )?gmediarender$' "$work/log" || fail "gmediarender, new, not disabled"
grep -qE '^systemctl disable (--now )?nginx$' "$work/log" || fail "nginx, new, not disabled"

# Every apt-get call waits for the package lock.
scenario --tests -- libcurl4-openssl-dev minidlna
[ $status -eq 0 ] || fail "lock: status $status"
calls=$(grep -c '^apt-get ' "$work/log")
[ "$calls" -eq 3 ] && [ "$(grep -c '^apt-get -q -o DPkg::Lock::Timeout=600 ' "$work/log")" -eq "$calls" ] ||
  fail "an apt-get call that does not wait for the lock"

# A failed install leaves no refusal behind and fails the script.
STUB_APT_FAILS=1 scenario --tests -- avahi-daemon
[ $status -ne 0 ] || fail "a failed install reported success"
[ ! -e /usr/sbin/policy-rc.d ] || fail "a failed install left the policy behind"
no_service_calls "failed install"

# A policy of the machine's own stays as it was.
printf '#!/bin/sh\nexit 0\n' >/usr/sbin/policy-rc.d
chmod 755 /usr/sbin/policy-rc.d
before=$(cat /usr/sbin/policy-rc.d)
scenario --tests -- gmediarender
[ $status -eq 0 ] && [ "$(cat /usr/sbin/policy-rc.d)" = "$before" ] || fail "the machine's own policy was changed"
grep -qE '^systemctl disable (--now )?gmediarender$' "$work/log" || fail "gmediarender not disabled under the machine's policy"
echo "install-deps: the packages and services asked for are the expected ones"
