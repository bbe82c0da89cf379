#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a layer above its own. The layers, lowest
# first: values, platform, db and log (peers: neither includes the other), run and schema
# (peers), registers, stages, app. tools/, bench/ and tests/ are not layers and may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
  case "$1" in
    values) echo 0 ;;
    platform) echo 1 ;;
    db | log) echo 2 ;;
    run | schema) echo 3 ;;
    registers) echo 4 ;;
    stages) echo 5 ;;
    app) echo 6 ;;
    *) echo -1 ;;
  esac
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
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$file" |
    sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*/\1:#include /' || true)
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.hpp' \) -print0 | sort -z)

if [ "$status" -eq 0 ]; then
  echo "check-layers: every include of src/ points to its own layer or one below"
fi
exit "$status"
