#!/usr/bin/env bash
# crash.sh: a processing cycle killed at any moment must lose nothing and book nothing twice.
#
# For each seed a demo store is written and copied. The reference copy gets clean
# `qor3 --once` runs until a run changes nothing. Each trial copies the store again and
# starts `qor3 --once` on it, killing it with SIGKILL after a random delay (0 to the length
# of the reference's first run), again and again until a run ends by itself; then it runs
# `--once` until a run changes nothing. The back office and every register database of the
# trial must then equal the reference's, row for row and field for field (store_dump.sh).
#
# With --postgres the back office is on the throwaway cluster of tests/postgres/cluster.sh:
# the reference and each trial get a database of their own, made from its template and
# filled from the store's files by qor3-migrate, and qor3 runs with --back-office; that
# database is compared too (pg_dump.sh), and dropped after a trial that matched.
#
# Usage: crash.sh --qor3 PATH --demo PATH [--trials N] [--seeds N] [--jobs N]
#                 [--work DIR] [--keep] [--max-delay-ms MS] [--rng N]
#                 [--postgres CLUSTER_DIR --migrate PATH] [-- DEMO OPTIONS...]
#   --trials    trials in all, spread over the seeds (default $QOR3_CRASH_TRIALS, else 20)
#   --seeds     demo stores, seeds 1..N (default 2)
#   --jobs      trials run at the same time (default 4)
#   --work      folder for the stores (default a new temporary folder, removed at the end
#               unless --keep or a trial failed)
#   --postgres  the folder of a running cluster (its env file); --migrate names qor3-migrate
#   DEMO OPTIONS replace the default store: --registers 3 --lines 1000 --barcodes 50
#               --invoices 3 --articles 2000
# Exit status 0 when every trial matches its reference; 77 when --postgres names a cluster
# whose start skipped.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
dump="$here/store_dump.sh"
qor3="" demo="" pgDir="" migrate=""
trials=${QOR3_CRASH_TRIALS:-20}
seeds=2 jobs=4 work="" keep=0 maxDelay="" rng=1
demoArgs=(--registers 3 --lines 1000 --barcodes 50 --invoices 3 --articles 2000)

while [ $# -gt 0 ]; do
  case "$1" in
    --qor3) qor3=$2; shift 2 ;;
    --demo) demo=$2; shift 2 ;;
    --trials) trials=$2; shift 2 ;;
    --seeds) seeds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --max-delay-ms) maxDelay=$2; shift 2 ;;
    --rng) rng=$2; shift 2 ;;
    --postgres) pgDir=$2; shift 2 ;;
    --migrate) migrate=$2; shift 2 ;;
    --) shift; demoArgs=("$@"); break ;;
    *) echo "crash.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -x "$qor3" ] && [ -x "$demo" ] || { echo "crash.sh: --qor3 and --demo must name executables" >&2; exit 2; }
[ "$seeds" -ge 1 ] && [ "$trials" -ge 1 ] || { echo "crash.sh: --trials and --seeds must be at least 1" >&2; exit 2; }
qor3=$(realpath "$qor3") demo=$(realpath "$demo")
if [ -z "$work" ]; then work=$(mktemp -d /tmp/qor3-crash.XXXXXX); else mkdir -p "$work"; work=$(realpath "$work"); fi

if [ -n "$pgDir" ]; then
  # The cluster's start skipped (no PostgreSQL here): so does this, saying why.
  if [ -f "$pgDir/skipped" ]; then cat "$pgDir/skipped"; exit 77; fi
  [ -x "$migrate" ] || { echo "crash.sh: --postgres needs --migrate naming qor3-migrate" >&2; exit 2; }
  [ -f "$pgDir/env" ] || { echo "crash.sh: no running cluster in $pgDir (no env file)" >&2; exit 2; }
  migrate=$(realpath "$migrate")
  set -a; . "$pgDir/env"; set +a
fi

nowMs() { date +%s%3N; }

# The back office of store $1 on the server: its connection string, empty without --postgres.
# The database's name is the store's folder under the work folder (seed1_ref, trial7_store).
dbName() { local rel=${1#"$work"/}; echo "qor3_crash_$$_${rel//\//_}"; }
conninfoOf() { [ -z "$pgDir" ] || echo "host=$PGHOST port=$PGPORT user=$PGUSER dbname=$(dbName "$1")"; }
psqlAdmin() { psql -X -q -v ON_ERROR_STOP=1 -d "host=$PGHOST port=$PGPORT user=$PGUSER dbname=postgres" "$@"; }

# Moves store $1's back office into a new database of its own (nothing without --postgres).
moveToServer() {
  [ -n "$pgDir" ] || return 0
  psqlAdmin -c "CREATE DATABASE \"$(dbName "$1")\" TEMPLATE qor3_template" >>"$1.runs" 2>&1 &&
    "$migrate" --to-postgres "$(conninfoOf "$1")" --root "$1" >>"$1.runs" 2>&1
}
dropDatabase() { [ -z "$pgDir" ] || psqlAdmin -c "DROP DATABASE IF EXISTS \"$(dbName "$1")\"" >/dev/null 2>&1 || true; }

# The dump of store $1: its files, and its database on the server; fails when either fails.
dumpStore() {
  "$dump" "$1" || return 1
  [ -z "$pgDir" ] || "$here/pg_dump.sh" "$(conninfoOf "$1")"
}

# One `qor3 --once` on store $1, killed after $2 seconds (fractional). Prints the exit status:
# 137 when it was killed.
# A killed run may outlive its kill for a moment: timeout's SIGKILL to its process group ends
# timeout itself at once, maybe before the killed qor3 has let go of the root's lock file, and
# on the server the killed run's session may stay a moment longer with the back office's lock.
# A run that found a lock held (status 6) is started again after a pause.
runOnce() {
  local store=$1 limit=$2 rc tries=0 args=(--root .. --once)
  [ -z "$pgDir" ] || args+=(--back-office "$(conninfoOf "$store")")
  while :; do
    (cd "$store/C" && exec timeout -s KILL "$limit" "$qor3" "${args[@]}") >>"$store.runs" 2>&1
    rc=$?
    if [ "$rc" = 6 ] && [ $tries -lt 50 ]; then tries=$((tries + 1)); sleep 0.2; continue; fi
    echo $rc; return
  done
}

# Clean runs until one changes nothing; at most $3 runs. Leaves the last dump in $2.
# Prints the number of runs, or "unsettled" / "failed:<status>".
settle() {
  local store=$1 out=$2 max=$3 n=0 before after rc
  before=$(mktemp "$store.dump.XXXX")
  if ! dumpStore "$store" >"$before"; then echo "failed:dump"; rm -f "$before"; return; fi
  while [ $n -lt "$max" ]; do
    n=$((n + 1))
    rc=$(runOnce "$store" 900)
    if [ "$rc" != 0 ]; then echo "failed:$rc"; rm -f "$before"; return; fi
    after=$(mktemp "$store.dump.XXXX")
    if ! dumpStore "$store" >"$after"; then echo "failed:dump"; rm -f "$before" "$after"; return; fi
    if cmp -s "$before" "$after"; then mv "$after" "$out"; rm -f "$before"; echo "$n"; return; fi
    rm -f "$before"; before=$after
  done
  mv "$before" "$out"
  echo unsettled
}

errorLines() { cat "$1"/C/kelvo/bkp/logqor3_*.txt 2>/dev/null | grep -a 'ERRORE' || true; }

# The pristine store and the reference of one seed.
prepareSeed() {
  local s=$1 dir="$work/seed$s" t0 t1 rc
  mkdir -p "$dir"
  if ! "$demo" --root "$dir/pristine" --seed "$s" "${demoArgs[@]}" >"$dir/demo.out" 2>&1; then
    echo "seed $s: qor3-demo failed: $(cat "$dir/demo.out")" >"$dir/status"; return
  fi
  cp -a "$dir/pristine" "$dir/ref"
  if ! moveToServer "$dir/ref"; then echo "seed $s: the move to the server failed" >"$dir/status"; return; fi
  t0=$(nowMs)
  rc=$(runOnce "$dir/ref" 900)
  t1=$(nowMs)
  if [ "$rc" != 0 ]; then echo "seed $s: clean run ended with status $rc" >"$dir/status"; return; fi
  echo $((t1 - t0)) >"$dir/duration"
  local runs
  runs=$(settle "$dir/ref" "$dir/ref.dump" 6)
  case "$runs" in
    [0-9]*) echo ok >"$dir/status"
            echo "seed $s: reference settled after $((runs + 1)) runs, first run $((t1 - t0)) ms" >"$dir/summary" ;;
    *) echo "seed $s: reference run $runs" >"$dir/status" ;;
  esac
  errorLines "$dir/ref" >"$dir/ref.errors"
}

# The receipt import marks with regis " " the header that was the register's latest when the
# run began (and that only in a run that found waiting lines): which header gets the mark
# depends on where one run ends and the next begins, as the register's own timing decides in a
# store. A killed run is such a boundary, so the mark is compared apart: a trial that differs
# from its reference only there counts as equal, and the marks are reported.
boundaryFree() { sed -E '/^[^|]*\|vente\|/s/\|regis=text:20\|/|regis=null:|/'; }

# One trial on a copy of seed $2's store; writes one result line to trial$1/result.
runTrial() {
  local t=$1 s=$2 dir="$work/trial$1" seedDir="$work/seed$2"
  local limit kills=0 runs=0 rc delay r ms
  mkdir -p "$dir"
  cp -a "$seedDir/pristine" "$dir/store"
  if ! moveToServer "$dir/store"; then echo "trial $t seed $s: FAIL the move to the server failed" >"$dir/result"; return; fi
  limit=${maxDelay:-$(cat "$seedDir/duration")}
  RANDOM=$(((rng * 100003 + t) % 32768))
  local day0; day0=$(date +%F)
  while :; do
    r=$((RANDOM * 32768 + RANDOM))
    ms=$((1 + limit * r / 1073741823))
    delay=$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))
    rc=$(runOnce "$dir/store" "$delay")
    runs=$((runs + 1))
    echo "run $runs: limit ${delay}s status $rc" >>"$dir/trace"
    if [ "$rc" = 137 ]; then
      kills=$((kills + 1))
      if [ $kills -ge 500 ]; then echo "trial $t seed $s: FAIL never completed in $runs runs" >"$dir/result"; return; fi
      continue
    fi
    [ "$rc" = 0 ] && break
    echo "trial $t seed $s: FAIL run $runs ended with status $rc" >"$dir/result"; return
  done
  local extra
  extra=$(settle "$dir/store" "$dir/store.dump" 6)
  case "$extra" in
    [0-9]*) ;;
    *) echo "trial $t seed $s: FAIL after $kills kills the settling runs $extra" >"$dir/result"; return ;;
  esac
  errorLines "$dir/store" >"$dir/errors"
  if [ "$(date +%F)" != "$day0" ] || [ "$(cat "$seedDir/day")" != "$day0" ]; then
    echo "trial $t seed $s: SKIP the day changed during the trial" >"$dir/result"; return
  fi
  if diff "$seedDir/ref.dump" "$dir/store.dump" >"$dir/diff"; then
    echo "trial $t seed $s: ok kills $kills runs $((runs + extra))" >"$dir/result"
    [ $keep = 1 ] || { rm -rf "$dir/store" "$dir/store.dump" "$dir/diff"; dropDatabase "$dir/store"; }
  elif diff <(boundaryFree <"$seedDir/ref.dump") <(boundaryFree <"$dir/store.dump") >/dev/null; then
    echo "trial $t seed $s: ok kills $kills runs $((runs + extra)) marks $(grep -c '^>' "$dir/diff")" >"$dir/result"
    [ $keep = 1 ] || { rm -rf "$dir/store" "$dir/store.dump" "$dir/diff"; dropDatabase "$dir/store"; }
  else
    local nd; nd=$(grep -c '^[<>]' "$dir/diff")
    echo "trial $t seed $s: FAIL $nd differing rows after $kills kills ($(grep '^[<>]' "$dir/diff" | cut -d'|' -f1,2 | sed 's/^[<>] //' | sort | uniq -c | awk '{printf "%s %s; ", $2, $1}'))" >"$dir/result"
  fi
}

# Runs "$@" in the background, at most $jobs at a time.
spawn() {
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  "$@" &
}

started=$(nowMs)
echo "crash: $trials trials on $seeds seeds, $jobs at a time, under $work${pgDir:+, back office on the server of $pgDir}"
for s in $(seq 1 "$seeds"); do
  mkdir -p "$work/seed$s"; date +%F >"$work/seed$s/day"
  spawn prepareSeed "$s"
done
wait
bad=0
for s in $(seq 1 "$seeds"); do
  if [ "$(cat "$work/seed$s/status" 2>/dev/null)" != ok ]; then
    cat "$work/seed$s/status" 2>/dev/null || echo "seed $s: not prepared"; bad=1
  else
    cat "$work/seed$s/summary"
    if [ -s "$work/seed$s/ref.errors" ]; then
      echo "  error lines of the clean run:"; sed 's/^/    /' "$work/seed$s/ref.errors" | head -5
    fi
  fi
done
[ $bad = 0 ] || { echo "crash: the references could not be prepared; kept $work"; exit 1; }

for t in $(seq 1 "$trials"); do
  spawn runTrial "$t" $(((t - 1) % seeds + 1))
done
wait

ok=0 fail=0 skip=0 kills=0 runs=0 marked=0
for t in $(seq 1 "$trials"); do
  line=$(cat "$work/trial$t/result" 2>/dev/null || echo "trial $t: FAIL no result")
  case "$line" in
    *": ok "*) ok=$((ok + 1))
               case "$line" in *" marks "*) marked=$((marked + 1)) ;; esac
               kills=$((kills + $(sed 's/.* kills \([0-9]*\) .*/\1/' <<<"$line")))
               runs=$((runs + $(sed 's/.* runs \([0-9]*\).*/\1/' <<<"$line"))) ;;
    *SKIP*) skip=$((skip + 1)); echo "$line" ;;
    *) fail=$((fail + 1)); echo "$line" ;;
  esac
done
# Error lines logged by trials (not differences in themselves, but worth reading).
errs=$(cat "$work"/trial*/errors 2>/dev/null | sed 's/^[0-9/]*-[0-9:]*//' | sort | uniq -c | sort -rn | head -10)
if [ -n "$errs" ]; then echo "error lines logged in the trials (count, text):"; echo "$errs" | sed 's/^/  /'; fi
echo "crash: $trials trials, $ok equal to the reference, $fail failed, $skip skipped;" \
  "$kills kills in $runs runs of the equal trials;" \
  "$marked of them differ from the reference only in run-boundary vente.regis marks;" \
  "$(( ($(nowMs) - started) / 1000 )) s"
if [ $fail = 0 ] && [ $keep = 0 ]; then
  for s in $(seq 1 "$seeds"); do dropDatabase "$work/seed$s/ref"; done
  rm -rf "$work"
else echo "crash: stores kept under $work"; fi
[ $fail = 0 ]
