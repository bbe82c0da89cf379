#!/usr/bin/env bash
# Installs what is missing, checks the layers' includes and the formatting, builds everything
# and runs every test with CTest (the PostgreSQL ones on a throwaway cluster of their own),
# then the unit tests under the sanitizers. Run as root without arguments (as CI runs it), it
# then builds the Debian package, lints it, installs it with dpkg -i, tries the installed
# programs on a demo store, and purges what it installed (scripts/package-test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# The PostgreSQL tests' throwaway cluster (build/pg) is stopped by its ctest fixture, also after
# a failing test; this stops it as well should ctest itself be cut short.
trap '"$root/tests/postgres/cluster.sh" stop "$root/build/pg" || true' EXIT
scripts/install-deps.sh
scripts/check-layers.sh
scripts/check-format.sh
scripts/build.sh
cd build
ctest --output-on-failure -j "$(nproc)" "$@"
cd ..

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer, in their
# own build directory (headless: the window's tests are not unit tests).
if [ $# -eq 0 ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQOR3_SANITIZE=ON -DQOR3_WITH_WINDOW=OFF >/dev/null
  cmake --build build-asan -j "$(nproc)"
  (cd build-asan && ctest --output-on-failure -j "$(nproc)" -L unit)
fi

if [ $# -eq 0 ] && [ "$(id -u)" -eq 0 ]; then
  scripts/package-test.sh
else
  echo "test.sh: the package test runs as root without arguments (scripts/package-test.sh)"
fi
