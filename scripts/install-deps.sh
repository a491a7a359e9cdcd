#!/usr/bin/env bash
# Installs the Debian packages that are missing:
#   install-deps.sh           what building and running Lumivo needs (scripts/packages.txt)
#   install-deps.sh --tests   that and what only the tests need (scripts/packages-test.txt)
# Idempotent and non-interactive; runs apt-get update at most once, and waits
# for another apt or dpkg (an unattended upgrade, a second set-up) to finish
# instead of failing on its lock.
#
# Services the machine had are left as they were. The test peers' packages
# (minidlna, gmediarender, nginx, avahi-daemon, mpd) ship services that must never
# run outside a test namespace, where they would announce themselves on the
# real network: while the test packages are installed, only those peers that
# this install brings are kept from starting, and afterwards only those are
# disabled. The tests run their peers themselves, in their own namespaces.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

tests=0
case "${1:-}" in
  "") ;;
  --tests) tests=1 ;;
  *) echo "usage: install-deps.sh [--tests]" >&2; exit 2 ;;
esac

# The test peers' services, each with the package that ships it.
peer_services=(minidlna:minidlna gmediarender:gmediarender nginx:nginx-common avahi-daemon:avahi-daemon
               mpd:mpd mpd.socket:mpd)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# missing_from <list>: the packages of the list that are not installed, one a line.
missing_from() {
  local wanted have
  mapfile -t wanted < <(grep -vE '^[[:space:]]*(#|$)' "$1" | tr -d '[:blank:]')
  [ ${#wanted[@]} -gt 0 ] || return 0
  have=$(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null |
         sed -n 's/^\([^ ]*\) install ok installed$/\1/p') || true
  printf '%s\n' "${wanted[@]}" | grep -vxF -f <(printf '%s\n' $have) || true
}

find_missing() {
  mapfile -t run_missing < <(missing_from "$here/packages.txt")
  test_missing=()
  [ $tests -eq 0 ] || mapfile -t test_missing < <(missing_from "$here/packages-test.txt")
}

find_missing
[ $((${#run_missing[@]} + ${#test_missing[@]})) -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${run_missing[*]} ${test_missing[*]}) and not root" >&2
  exit 1
fi

# One set-up at a time: a second one waits here, then finds what the first
# installed. The policy below is written and removed under this lock.
lockdir=/run/lock
[ -d "$lockdir" ] || lockdir=/tmp
exec 9>"$lockdir/lumivo-install-deps.lock"
if ! flock -n 9; then
  echo "install-deps: waiting for another set-up to finish" >&2
  flock 9
fi
find_missing
[ $((${#run_missing[@]} + ${#test_missing[@]})) -eq 0 ] && exit 0

export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -q -o DPkg::Lock::Timeout=600)
"${apt[@]}" update
if [ ${#run_missing[@]} -gt 0 ]; then
  "${apt[@]}" install -y --no-install-recommends "${run_missing[@]}"
fi
[ ${#test_missing[@]} -gt 0 ] || exit 0

# The peers' services that this install brings: those whose package is not installed yet.
new_services=()
for entry in "${peer_services[@]}"; do
  installed "${entry#*:}" || new_services+=("$entry")
done

# policy-rc.d (asked by invoke-rc.d and deb-systemd-invoke before a package's
# scripts start a service) refuses the new peers' services and answers for
# every other one as if there were no policy: allowed, unless there is no
# init system. It is removed however the install ends, so that a failed
# install leaves no refusal behind. A policy of the machine's own is left in
# place; the new services are then stopped below should they have started.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ ${#new_services[@]} -gt 0 ] && [ ! -e "$policy" ]; then
  names=""
  for entry in "${new_services[@]}"; do names+="${names:+|}${entry%%:*}"; done
  trap 'rm -f "$policy"' EXIT
  cat >"$policy" <<EOF
#!/bin/sh
# Written by Lumivo's scripts/install-deps.sh for the length of one install.
while [ \$# -gt 0 ] && [ "\${1#-}" != "\$1" ]; do shift; done
unit=\${1%.service}
case "\${unit%.socket}" in
  $names) exit 101 ;;
esac
[ -e /sbin/init ] || exit 101
exit 0
EOF
  chmod 755 "$policy"
  own_policy=1
fi
"${apt[@]}" install -y --no-install-recommends "${test_missing[@]}"
[ $own_policy -eq 0 ] || rm -f "$policy"

# The new peers' services must not come up at the next boot either. Should
# one run (a policy of the machine's own let it start), systemd stops it: it
# knows its own instance. The init scripts are not asked to stop anything:
# theirs fall back to ending every process of the program's name, which would
# hit a copy that a user or a test runs by hand.
for entry in "${new_services[@]}"; do
  svc=${entry%%:*}
  installed "${entry#*:}" || continue
  if command -v systemctl >/dev/null 2>&1; then
    if [ -d /run/systemd/system ]; then
      systemctl disable --now "$svc" >/dev/null 2>&1 || true
    else
      systemctl disable "$svc" >/dev/null 2>&1 || true
    fi
  fi
  if [ -e "/etc/init.d/$svc" ] && command -v update-rc.d >/dev/null 2>&1; then
    update-rc.d "$svc" disable >/dev/null 2>&1 || true
  fi
done
exit 0
