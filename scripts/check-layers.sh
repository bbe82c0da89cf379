#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a layer above its own. The layers, lowest
# first: values, platform, db and log (peers: neither includes the other), run and schema
# (peers), registers and bookings (peers), stages, app. tools/, bench/ and tests/ are not
# layers and may include anything.
# Within stages/, a stage (a folder: articles, customers, ...) includes no other stage: what
# several stages share lives below them (bookings/) or beside them in stages/ itself.
# The database engine is db/'s own: only db/ includes a header of db/sqlite/, and only
# db/sqlite/ includes sqlite3.h.
set -euo pipefail
cd "$(dirname "$0")/.."

# The stage a file of src/stages/ belongs to ("" for a file of stages/ itself).
stage_of() {
  case "$1" in
    src/stages/*/*) echo "$1" | cut -d/ -f3 ;;
    *) echo "" ;;
  esac
}

rank() {
  case "$1" in
    values) echo 0 ;;
    platform) echo 1 ;;
    db | log) echo 2 ;;
    run | schema) echo 3 ;;
    registers | bookings) echo 4 ;;
    stages) echo 5 ;;
    app) echo 6 ;;
    *) echo -1 ;;
  esac
}

# The includes of our own headers in a file, as "LINE:#include "folder/...""
includes_of() {
  grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$1" |
    sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*/\1:#include /' || true
}

status=0
while IFS= read -r -d '' file; do
  layer=$(echo "$file" | cut -d/ -f2)
  own=$(rank "$layer")
  if [ "$own" -lt 0 ]; then
    echo "check-layers: $file is in no known layer (src/$layer/)" >&2
    status=1
    continue
  fi
  while IFS= read -r line; do
    included=$(echo "$line" | sed -E 's/^[0-9]+:#include "([a-z_]+)\/.*/\1/')
    [ "$included" = "$layer" ] && continue
    other=$(rank "$included")
    [ "$other" -lt 0 ] && continue  # not one of ours (a Qt or system header in quotes)
    if [ "$other" -ge "$own" ]; then
      echo "check-layers: $file:${line%%:*} includes a header of $included/, a layer not below $layer/: ${line#*:}" >&2
      status=1
    fi
  done < <(includes_of "$file")

  case "$file" in
    src/db/*) ;;
    *)
      while IFS= read -r line; do
        echo "check-layers: $file:${line%%:*}: ${line#*:}: only db/ uses the headers of its engine (db/sqlite/)" >&2
        status=1
      done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"db/sqlite/' "$file" || true)
      ;;
  esac
  case "$file" in
    src/db/sqlite/*) ;;
    *)
      while IFS= read -r line; do
        echo "check-layers: $file:${line%%:*} includes sqlite3.h: only db/sqlite/ speaks to the engine" >&2
        status=1
      done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]sqlite3\.h[>"]' "$file" || true)
      ;;
  esac
  # Nor does a file outside the engines spell an engine's dialect: the row key, the type a value
  # is stored as and the catalogue are the layer's words and calls (db/session.h); the record
  # sources the engines share ask the engine's connection for its row key.
  case "$file" in
    src/db/sqlite/* | src/db/postgres/*) ;;
    *)
      while IFS= read -r line; do
        echo "check-layers: $file:${line%%:*}: an engine's own spelling outside the engines: ${line#*:}" >&2
        status=1
      done < <(grep -nE 'sqlite3|PRAGMA|rowid|typeof\(' "$file" | grep -vE '^[0-9]+:[[:space:]]*#[[:space:]]*include' || true)
      ;;
  esac

  [ "$layer" = stages ] || continue
  stage=$(stage_of "$file")
  [ -n "$stage" ] || continue
  while IFS= read -r line; do
    header=$(echo "$line" | sed -E 's/^[0-9]+:#include "([^"]*)".*/\1/')
    other_stage=$(stage_of "src/$header")
    [ -z "$other_stage" ] || [ "$other_stage" = "$stage" ] && continue
    echo "check-layers: $file:${line%%:*} includes $header: the stage $stage/ includes the stage $other_stage/" >&2
    status=1
  done < <(includes_of "$file")
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.hpp' \) -print0 | sort -z)

if [ "$status" -eq 0 ]; then
  echo "check-layers: every include of src/ points to its own layer or one below, no stage includes another, and only db/ knows its engine"
fi
exit "$status"
