#!/usr/bin/env bash
# compare-builds.sh OLD_BUILD NEW_BUILD: shows that a change of the code left behaviour as it
# was. Both builds run the same stores with the clock frozen at one instant (libfaketime):
# the demo store, the crash suite's reference stores (seeds 1 and 2, run until a run changes
# nothing) and every bad-input case. For each, the run logs must be byte for byte the same,
# and so must every database file (with its canonical dump compared first, which names the
# rows that differ).
#
# Usage: compare-builds.sh OLD_BUILD NEW_BUILD [--work DIR] [--skip-badinput]
# Exit status 0 when everything is the same.
set -uo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
dump="$here/tests/crash/store_dump.sh"
old=${1:?usage: compare-builds.sh OLD_BUILD NEW_BUILD} new=${2:?usage: compare-builds.sh OLD_BUILD NEW_BUILD}
shift 2
work="" badinput=1
while [ $# -gt 0 ]; do
  case "$1" in
    --work) work=$2; shift 2 ;;
    --skip-badinput) badinput=0; shift ;;
    *) echo "compare-builds.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
old=$(realpath "$old") new=$(realpath "$new")
for b in "$old" "$new"; do
  [ -x "$b/qor3" ] && [ -x "$b/qor3-demo" ] || { echo "compare-builds.sh: $b has no qor3 and qor3-demo" >&2; exit 2; }
done
[ -n "$work" ] || work=$(mktemp -d /tmp/qor3-compare.XXXXXX)
mkdir -p "$work"

faketimeLib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n1)
[ -n "$faketimeLib" ] || { echo "compare-builds.sh: libfaketime is not installed" >&2; exit 2; }
# Wall time stands still; the monotonic clock runs, so waits and timeouts behave.
frozen() {
  LD_PRELOAD=$faketimeLib FAKETIME="2027-01-04 10:00:00" FAKETIME_DONT_FAKE_MONOTONIC=1 \
    FAKETIME_DONT_RESET=1 "$@"
}

differences=0
isDatabase() { sqlite3 -readonly "$1" "select 1 from sqlite_master limit 1" >/dev/null 2>&1; }
# compareStores NAME OLD_ROOT NEW_ROOT
compareStores() {
  local name=$1 a=$2 b=$3 f
  # A file that is not a database on either side is a case's own garbage (random bytes).
  if ! diff <("$dump" "$a" | grep -av '|<not a database>|') <("$dump" "$b" | grep -av '|<not a database>|') \
      >"$work/$name.dump.diff"; then
    echo "DIFFERENT $name: stores differ ($(wc -l <"$work/$name.dump.diff") dump lines, $work/$name.dump.diff)"
    differences=$((differences + 1))
  fi
  while read -r f; do
    if ! isDatabase "$a/$f" && ! isDatabase "$b/$f" && [[ $f == *.[mM][dD][bB] ]]; then continue; fi
    if ! cmp -s "$a/$f" "$b/$f"; then
      echo "DIFFERENT $name: $f is not byte for byte the same"
      differences=$((differences + 1))
    fi
  done < <(cd "$a" && find . -type f \( -iname '*.mdb' -o -iname '*.txt' \) | LC_ALL=C sort)
}

# runStore NAME DEMO_ARGS...: the demo store, then --once until a run changes nothing.
runStore() {
  local name=$1; shift
  local b side root before after k
  for side in old new; do
    b=$old; [ $side = new ] && b=$new
    root="$work/$name.$side"
    rm -rf "$root"
    frozen "$b/qor3-demo" --root "$root" "$@" >/dev/null || { echo "FAIL $name: qor3-demo"; return 1; }
    for k in 1 2 3 4; do
      before=$("$dump" "$root" | sha256sum)
      (cd "$root/C" && frozen "$b/qor3" --root .. --once) >"$work/$name.$side.run$k" 2>&1
      after=$("$dump" "$root" | sha256sum)
      [ "$before" != "$after" ] || break
    done
  done
  compareStores "$name" "$work/$name.old" "$work/$name.new"
  echo "compared $name"
}

runStore demo
runStore crash-seed1 --seed 1 --registers 3 --lines 1000 --barcodes 50 --invoices 3 --articles 2000
runStore crash-seed2 --seed 2 --registers 3 --lines 1000 --barcodes 50 --invoices 3 --articles 2000

if [ $badinput = 1 ]; then
  for side in old new; do
    b=$old; [ $side = new ] && b=$new
    rm -rf "$work/badinput.$side"
    frozen "$here/tests/badinput/badinput.sh" --qor3 "$b/qor3" --demo "$b/qor3-demo" \
      --work "$work/badinput.$side" --keep >"$work/badinput.$side.out" 2>&1
  done
  for d in "$work"/badinput.old/*/; do
    c=$(basename "$d")
    [ -d "$work/badinput.new/$c" ] || { echo "DIFFERENT badinput $c: missing in the new run"; differences=$((differences + 1)); continue; }
    [ -d "$d/store" ] || continue
    compareStores "badinput-$c" "$d/store" "$work/badinput.new/$c/store"
  done
  echo "compared the bad-input cases"
fi

echo "compare-builds: $differences differences (stores under $work)"
[ $differences = 0 ]
