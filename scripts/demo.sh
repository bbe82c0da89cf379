#!/usr/bin/env bash
# Installs what is missing, builds, writes a demo store under demo-store/ and runs
# one processing cycle on it; then prints the day's log.
#
# With --postgres the back office is on a throwaway PostgreSQL server under demo-store/pg
# (tests/postgres/cluster.sh): the demo store's back office is moved into a database there
# (qor3-migrate --to-postgres), the cycle runs with --back-office, and the server is stopped
# and removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
postgres=0
case "${1:-}" in
  '') ;;
  --postgres) postgres=1 ;;
  *) echo "usage: $0 [--postgres]" >&2; exit 2 ;;
esac
scripts/install-deps.sh
scripts/build.sh
if ! [ -x build/qor3-demo ]; then
  build/qor3 --help
  exit 0
fi
rm -rf demo-store
build/qor3-demo --root demo-store
args=(--root .. --once)
if [ $postgres = 1 ]; then
  cluster=$(pwd)/demo-store/pg
  trap 'tests/postgres/cluster.sh stop "$cluster"' EXIT
  tests/postgres/cluster.sh start "$cluster"
  # The cluster's socket folder, port and user; the socket is open to its own user only.
  set -a
  . "$cluster/env"
  set +a
  conninfo="host=$PGHOST port=$PGPORT user=$PGUSER dbname=qor3_demo"
  psql -X -q -v ON_ERROR_STOP=1 -d "host=$PGHOST port=$PGPORT user=$PGUSER dbname=postgres" \
    -c "CREATE DATABASE qor3_demo TEMPLATE qor3_template"
  build/qor3-migrate --to-postgres "$conninfo" --root demo-store
  args+=(--back-office "$conninfo")
fi
(cd demo-store/C && ../../build/qor3 "${args[@]}") || true
cat demo-store/C/kelvo/bkp/logqor3_*.txt 2>/dev/null || true
