#!/usr/bin/env bash
# As root: builds the Debian package, installs it with dpkg -i, and runs the installed
# qor3 (--version, then --check on a fresh demo store); checks the installed units with
# systemd-analyze verify where systemd is there.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(scripts/package.sh | tail -n1)
dpkg -i "$deb"

version=$(/usr/bin/qor3 --version)
expected="qor3 $(dpkg-deb -f "$deb" Version)"
[ "$version" = "$expected" ] || { echo "package-test: qor3 --version says '$version', expected '$expected'" >&2; exit 1; }
echo "package-test: $version"

store=$(mktemp -d /tmp/qor3-package-test.XXXXXX)
trap 'rm -rf "$store"' EXIT
build/qor3-demo --root "$store" >/dev/null
(cd "$store/C" && /usr/bin/qor3 --root .. --check)

if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify /usr/lib/systemd/system/qor3.service \
    /usr/lib/systemd/system/qor3-restart.service /usr/lib/systemd/system/qor3-restart.timer
  echo "package-test: systemd-analyze verify: the units are sound"
fi
echo "package-test: the package installs and runs"
