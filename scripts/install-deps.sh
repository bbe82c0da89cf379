#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running qor3 needs.
# Idempotent: does nothing (and touches no network) when every package is present.
set -euo pipefail

packages=(
  g++ cmake pkg-config make
  libsqlite3-dev sqlite3
  qt6-base-dev
  libcli11-dev libfmt-dev nlohmann-json3-dev
  libsystemd-dev
  libgtest-dev libgmock-dev
  mdbtools-dev mdbtools
  xvfb xauth
  iproute2 util-linux
  dpkg-dev lintian
  systemd  # systemd-analyze and systemd-tmpfiles try the package's units and log rule
  clang-format
  python3-prometheus-client
  faketime
  # The back office on a PostgreSQL server: libpq to build against; the server, whose initdb,
  # pg_ctl and psql the tests run for a throwaway cluster of their own (tests/postgres/)
  # under a system user that useradd (passwd) makes and runuser (util-linux) switches to.
  libpq-dev postgresql passwd
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "qor3 needs these packages; run as root:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
