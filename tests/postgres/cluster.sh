#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests:
#
#   tests/postgres/cluster.sh start DIR   initdb, start, load the template; writes DIR/env
#   tests/postgres/cluster.sh stop DIR    stops the cluster and removes it (nothing to stop is
#                                         no error)
#   tests/postgres/cluster.sh crash DIR   stops the server at once (-m immediate), as a power
#                                         cut would; the data stay
#   tests/postgres/cluster.sh restart DIR starts a crashed cluster's server again
#
# The server listens on a unix socket only (no TCP), trusts the socket's connections, and the
# socket is open to its own user only. It runs as the calling user, or, when called as root,
# as the system user qor3test (created when missing), since PostgreSQL refuses to run as root.
# Its data and socket are in DIR, or in a private folder under /tmp when that user cannot
# reach DIR or DIR's name does not suit a socket path; DIR/home then names that folder.
# fsync and synchronous_commit stay on, as on a store's server: the program refuses a server
# without them, and the tests run the program as it runs there.
#
# DIR/env, once the cluster is up:  PGHOST=<socket folder>  PGPORT=<port>  PGUSER=postgres
# Each test makes its own database from the template qor3_template, which holds the schemas
# of sql/postgres/. The port is 54329 unless QOR3_TEST_PG_PORT says otherwise.
#
# Exit status: 0 done; 77 PostgreSQL is not installed (the reason is printed and kept in
# DIR/skipped, and the tests skip); anything else a failure (the server's log is printed, and
# the cluster stopped and removed).
set -euo pipefail

readonly skip_code=77
readonly template=qor3_template
readonly test_user=qor3test
src=$(cd "$(dirname "$0")/../.." && pwd)

usage() {
  echo "usage: $0 start|stop|crash|restart DIR" >&2
  exit 2
}
[ $# -eq 2 ] || usage
action=$1
dir=$2
case "$dir" in
  /*) ;;
  *) dir="$(pwd)/$dir" ;;
esac
port=${QOR3_TEST_PG_PORT:-54329}
case "$port" in
  '' | *[!0-9]*) echo "cluster.sh: QOR3_TEST_PG_PORT is not a port number" >&2; exit 2 ;;
esac

# The newest installed server's programs (Debian keeps them in /usr/lib/postgresql/N/bin),
# else those on the PATH; empty when there is no initdb. QOR3_TEST_PG_BIN names another
# folder of them (another version, or none to try the skip).
server_bin() {
  local newest
  if [ -n "${QOR3_TEST_PG_BIN:-}" ]; then
    if [ -x "$QOR3_TEST_PG_BIN/initdb" ]; then echo "$QOR3_TEST_PG_BIN"; fi
    return 0
  fi
  newest=$(printf "%s\n" /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
  if [ -n "$newest" ] && [ -x "$newest/initdb" ]; then
    echo "$newest"
  elif command -v initdb >/dev/null 2>&1; then
    dirname "$(command -v initdb)"
  fi
}

# Runs a command as the cluster's user.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$test_user" -- "$@"
  else
    "$@"
  fi
}

# Where the data and the socket are: DIR/home names a folder of its own, else DIR.
home_of() {
  if [ -f "$dir/home" ]; then
    cat "$dir/home"
  else
    echo "$dir"
  fi
}

stop_cluster() {
  local home bin
  home=$(home_of)
  # Only a folder this script made is ever removed.
  if [ "$home" != "$dir" ] && ! [[ "$home" =~ ^/tmp/qor3-pg\.[A-Za-z0-9]+$ ]]; then
    echo "cluster.sh: $dir/home names $home, not a folder of this script" >&2
    exit 1
  fi
  rm -f "$dir/env"
  bin=$(server_bin)
  if [ -f "$home/data/postmaster.pid" ] && [ -n "$bin" ]; then
    as_owner "$bin/pg_ctl" -D "$home/data" -m fast -w -t 30 stop >/dev/null 2>&1 ||
      as_owner "$bin/pg_ctl" -D "$home/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
  fi
  rm -rf "$home/data" "$home/server.log" "$dir/initdb.log"
  if [ "$home" != "$dir" ]; then
    rm -rf "$home"
  fi
  rm -f "$dir/home"
}

fail() {
  echo "cluster.sh: $1" >&2
  local log
  log="$(home_of)/server.log"
  if [ -f "$log" ]; then
    echo "--- the server's log:" >&2
    tail -n 40 "$log" >&2
  fi
  stop_cluster
  exit 1
}

start_cluster() {
  local bin home
  mkdir -p "$dir"
  rm -f "$dir/skipped"
  stop_cluster
  bin=$(server_bin)
  if [ -z "$bin" ]; then
    echo "PostgreSQL is not installed (no initdb in ${QOR3_TEST_PG_BIN:-/usr/lib/postgresql/*/bin" \
      "or on the PATH}): the PostgreSQL tests skip; scripts/install-deps.sh installs it" |
      tee "$dir/skipped"
    exit $skip_code
  fi

  if [ "$(id -u)" -eq 0 ]; then
    if ! id -u "$test_user" >/dev/null 2>&1; then
      useradd --system --no-create-home --shell /usr/sbin/nologin "$test_user"
    fi
    chown "$test_user": "$dir"
  fi
  chmod 700 "$dir"
  # A unix socket's path has at most 107 bytes; a conninfo value and DIR/env take DIR's name
  # as it is, so it holds no blank or quote.
  home=$dir
  if [ ${#dir} -gt 80 ] || [[ "$dir" =~ [^A-Za-z0-9/._-] ]] ||
    ! as_owner test -w "$dir" -a -x "$dir"; then
    home=$(as_owner mktemp -d /tmp/qor3-pg.XXXXXX)
    echo "$home" >"$dir/home"
  fi

  as_owner "$bin/initdb" --no-sync -A trust -U postgres -E UTF8 --locale=C \
    -D "$home/data" >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; fail "initdb failed"; }
  rm -f "$dir/initdb.log"
  as_owner tee -a "$home/data/postgresql.conf" >/dev/null <<EOF
# The tests' cluster (tests/postgres/cluster.sh): its own unix socket, no TCP.
listen_addresses = ''
port = $port
unix_socket_directories = '$home'
unix_socket_permissions = 0700
fsync = on
synchronous_commit = on
EOF
  echo "local all all trust" | as_owner tee "$home/data/pg_hba.conf" >/dev/null

  as_owner "$bin/pg_ctl" -D "$home/data" -l "$home/server.log" -w -t 30 start >/dev/null ||
    fail "the server did not start"

  local psql=("$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$home" -p "$port" -U postgres)
  "${psql[@]}" -d postgres -c \
    "CREATE DATABASE $template TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'" ||
    fail "the template database could not be made"
  local f
  for f in dati vendite fidel; do
    "${psql[@]}" -1 -d "$template" -f "$src/sql/postgres/$f.sql" ||
      fail "sql/postgres/$f.sql did not load"
  done
  # Nobody connects to the template, so that every CREATE DATABASE ... TEMPLATE may copy it.
  "${psql[@]}" -d postgres -c "ALTER DATABASE $template WITH IS_TEMPLATE true ALLOW_CONNECTIONS false" ||
    fail "the template database could not be closed"

  printf 'PGHOST=%s\nPGPORT=%s\nPGUSER=postgres\n' "$home" "$port" >"$dir/env.new"
  mv "$dir/env.new" "$dir/env"
  echo "PostgreSQL test cluster up: $("$bin/postgres" --version), socket $home, port $port"
}

# Only a cluster this script started (DIR/env written) is crashed or restarted.
crash_cluster() {
  [ -f "$dir/env" ] || { echo "cluster.sh: no cluster in $dir" >&2; exit 1; }
  as_owner "$(server_bin)/pg_ctl" -D "$(home_of)/data" -m immediate -w -t 30 stop >/dev/null
}

restart_cluster() {
  [ -f "$dir/env" ] || { echo "cluster.sh: no cluster in $dir" >&2; exit 1; }
  local home
  home=$(home_of)
  as_owner "$(server_bin)/pg_ctl" -D "$home/data" -l "$home/server.log" -w -t 30 start >/dev/null
}

case "$action" in
  start) start_cluster ;;
  stop) stop_cluster ;;
  crash) crash_cluster ;;
  restart) restart_cluster ;;
  *) usage ;;
esac
