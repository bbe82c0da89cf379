#!/usr/bin/env bash
# Builds qor3 and its Debian package into build/: build/qor3_<version>-<revision>_<arch>.deb,
# which installs /usr/bin/qor3 and /usr/bin/qor3-migrate, their man pages, the systemd units,
# the tmpfiles.d rule for the run logs and /usr/share/qor3/sql, and depends on the runtime
# libraries only. Install it with `dpkg -i` (or `apt install ./build/qor3_*.deb`, which also
# fetches what is missing). The maintainer named in it is the CMake setting QOR3_MAINTAINER.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
# The production PC converts the store's old files with the packaged converter.
if [ ! -x build/qor3-migrate ]; then
  echo "package.sh: build/qor3-migrate is not built (it needs mdbtools-dev): no package" >&2
  exit 1
fi
cd build
rm -f qor3_*.deb
cpack -G DEB >/dev/null
ls -1 "$PWD"/qor3_*.deb
