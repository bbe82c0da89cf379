#!/usr/bin/env bash
# Builds qor3 and its Debian package into build/: build/qor3_<version>_<arch>.deb, which
# installs /usr/bin/qor3, its systemd units, /usr/share/qor3/sql and the man page qor3(1),
# and depends on the runtime libraries only. Install it with `dpkg -i` (or `apt install
# ./build/qor3_*.deb`, which also fetches what is missing).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
cd build
cpack -G DEB >/dev/null
ls -1 "$PWD"/qor3_*.deb
