#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with CTest. Run as root
# without arguments (as CI runs it), it then builds the Debian package, installs it with
# dpkg -i and tries the installed program on a demo store.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
cd build
ctest --output-on-failure -j "$(nproc)" "$@"
cd ..

if [ $# -eq 0 ] && [ "$(id -u)" -eq 0 ]; then
  scripts/package-test.sh
else
  echo "test.sh: the package test runs as root without arguments (scripts/package-test.sh)"
fi
