#!/usr/bin/env bash
# As root: builds the Debian package and checks it with lintian (no error may be reported),
# installs it with dpkg -i, runs the installed programs (qor3 --version, qor3 --check on a
# fresh demo store, qor3-migrate --version), checks that the man pages name the version,
# and checks the installed units with systemd-analyze verify and security (an exposure of
# at most 3.0 for both services) where systemd-analyze is there.
#
# It leaves the machine as it found it: at the end (also after a failure) it purges the
# package and removes the user and group qor3, /var/lib/qor3 and the timer's enablement,
# each only when it was not there before. On a machine where qor3 is installed already, the
# package is not installed at all: its files are unpacked into a scratch folder and tried
# there.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "package-test: $*"; }
fail() {
  echo "package-test: $*" >&2
  exit 1
}
installed() { dpkg-query -W -f='${Status}' qor3 2>/dev/null | grep -q " installed$"; }
known() { [ -n "$(dpkg-query -W -f='${Status}' qor3 2>/dev/null)" ]; }

deb=$(scripts/package.sh | tail -n1)
version=$(dpkg-deb -f "$deb" Version)
upstream=${version%-*}

if command -v lintian >/dev/null; then
  # Run as root, lintian says that it is not recommended: a notice, not a finding.
  lintian --fail-on error "$deb" ||
    fail "lintian reports errors on $deb"
  say "lintian: no errors"
else
  say "lintian is not installed (scripts/install-deps.sh installs it): the package is not linted"
fi

scratch=$(mktemp -d /tmp/qor3-package-test.XXXXXX)
timer_link=/etc/systemd/system/timers.target.wants/qor3-restart.timer
had_user=no had_group=no had_home=no had_timer_link=no
getent passwd qor3 >/dev/null && had_user=yes
getent group qor3 >/dev/null && had_group=yes
[ -e /var/lib/qor3 ] && had_home=yes
[ -e "$timer_link" ] || [ -L "$timer_link" ] && had_timer_link=yes

# Puts back what the installation added; runs at every exit.
leave_as_found() {
  local status=$?
  set +e
  if [ "${installed_here:-no}" = yes ] && known; then
    dpkg --purge qor3 >/dev/null || echo "package-test: dpkg --purge qor3 failed" >&2
  fi
  if [ "${installed_here:-no}" = yes ]; then
    if [ $had_timer_link = no ] && [ -L "$timer_link" ]; then rm -f "$timer_link"; fi
    if [ $had_user = no ] && getent passwd qor3 >/dev/null; then userdel qor3; fi
    if [ $had_group = no ] && getent group qor3 >/dev/null; then groupdel qor3; fi
    if [ $had_home = no ]; then rm -rf /var/lib/qor3; fi
  fi
  rm -rf "$scratch"
  exit $status
}
trap leave_as_found EXIT

if installed; then
  say "qor3 is installed on this machine: it is left as it is, and the package is tried unpacked in $scratch"
  dpkg-deb -x "$deb" "$scratch/pkg"
  prefix=$scratch/pkg
else
  installed_here=yes
  dpkg -i "$deb"
  prefix=
fi

[ "$("$prefix/usr/bin/qor3" --version)" = "qor3 $upstream" ] ||
  fail "qor3 --version says '$("$prefix/usr/bin/qor3" --version)', expected 'qor3 $upstream'"
say "$("$prefix/usr/bin/qor3" --version)"
"$prefix/usr/bin/qor3-migrate" --version | grep -qx "qor3-migrate $upstream" ||
  fail "qor3-migrate --version says '$("$prefix/usr/bin/qor3-migrate" --version)'"
for page in qor3 qor3-migrate; do
  zcat "$prefix/usr/share/man/man1/$page.1.gz" | sed -n 1p | grep -q "\"qor3 $upstream\"" ||
    fail "the man page $page(1) does not name the version $upstream"
done
for f in /usr/share/doc/qor3/copyright /usr/share/doc/qor3/changelog.Debian.gz \
  /usr/lib/tmpfiles.d/qor3.conf; do
  [ -f "$prefix$f" ] || fail "$f is not in the package"
done

store=$scratch/store
mkdir -p "$store"
build/qor3-demo --root "$store" >/dev/null
(cd "$store/C" && "$prefix/usr/bin/qor3" --root .. --check)

if command -v systemd-analyze >/dev/null; then
  units=$prefix/usr/lib/systemd/system
  if [ -z "$prefix" ]; then
    systemd-analyze verify "$units/qor3.service" "$units/qor3-restart.service" \
      "$units/qor3-restart.timer"
    say "systemd-analyze verify: the units are sound"
  fi
  for unit in qor3.service qor3-restart.service; do
    systemd-analyze security --offline=yes --threshold=30 "$units/$unit" >"$scratch/security.txt" ||
      fail "$unit is exposed more than 3.0: $(tail -n1 "$scratch/security.txt")"
    say "$(tail -n1 "$scratch/security.txt" | sed 's/^→ //')"
  done
fi
if [ -z "$prefix" ]; then say "the package installs and runs"; else say "the unpacked package runs"; fi
