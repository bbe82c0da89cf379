#!/usr/bin/env bash
# Installs what is missing, builds, writes a demo store under demo-store/ and runs
# one processing cycle on it; then prints the day's log.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -x build/qor3-demo ]; then
  rm -rf demo-store
  build/qor3-demo --root demo-store
  (cd demo-store/C && ../../build/qor3 --root .. --once) || true
  cat demo-store/C/kelvo/bkp/logqor3_*.txt 2>/dev/null || true
else
  build/qor3 --help
fi
