#!/bin/bash
# The run log on a full disk: the log folder on a 12 KiB tmpfs with 4 KiB taken by a filler
# and 4 KiB by the root's lock file, runs of many cycles until the log cannot be written, then
# room again and one more run. The log holds whole lines only: every line ends in CR LF, none
# carries a time stamp after its start (a line written on top of a half one), and the first
# line of the run with room is the start of that run on a line of its own. Each line that
# could not be written is on standard error. Needs root and a kernel that lets it mount a
# tmpfs; exits 77 (skipped) when it may not.
set -u
QOR3=$1
DEMO=$2
R=$(mktemp -d /tmp/qor3-logfull-XXXXXX)
cleanup() {
  umount "$R/C/kelvo/bkp" 2>/dev/null
  rm -rf "$R"
}
trap cleanup EXIT

"$DEMO" --root "$R" --registers 2 --lines 40 --barcodes 2 --invoices 1 >/dev/null || exit 1
mkdir -p "$R/C/kelvo/bkp"
mount -t tmpfs -o size=12k tmpfs "$R/C/kelvo/bkp" 2>/dev/null || { echo "cannot mount a tmpfs here"; exit 77; }
dd if=/dev/zero of="$R/C/kelvo/bkp/filler" bs=4096 count=1 status=none

failed=0
stamp='[0-9][0-9]/[0-9][0-9]/[0-9]{4}-[0-9][0-9]:[0-9][0-9]:[0-9][0-9]-'
# checkLog STEP: every line of the log is whole.
checkLog() {
  local log
  log=$(ls "$R"/C/kelvo/bkp/logqor3_*.txt 2>/dev/null | head -1)
  [ -n "$log" ] || { echo "$1: no run log"; failed=1; return; }
  local bytes lines bare inside
  bytes=$(stat -c %s "$log")
  lines=$(grep -c $'\r$' "$log")
  bare=$(grep -vc $'\r$' "$log")
  inside=$(grep -Ec ".${stamp}" "$log")
  echo "$1: $bytes bytes, $lines lines, $bare without CR LF, $inside with a stamp inside"
  if [ "$bare" != 0 ] || [ "$inside" != 0 ] || [ "$(tail -c 2 "$log" | od -An -c | tr -d ' ')" != '\r\n' ]; then
    failed=1
  fi
}

# Until the log folder is full: the run ends with status 1, the lost line on standard error.
(cd "$R/C" && "$QOR3" --root "$R" --cycles 40) 2>"$R/stderr1"
status=$?
[ "$status" = 1 ] || { echo "qor3 --cycles 40 on a full log folder: exit status $status, not 1"; failed=1; }
grep -q '^qor3: not written to the run log C:\\kelvo\\bkp\\logqor3_' "$R/stderr1" ||
  { echo "no lost line on standard error:"; cat "$R/stderr1"; failed=1; }
checkLog "the log folder full"
before=$(stat -c %s "$R"/C/kelvo/bkp/logqor3_*.txt)

# Room again: the next run starts on a line of its own and writes whole lines.
rm -f "$R/C/kelvo/bkp/filler"
(cd "$R/C" && "$QOR3" --root "$R" --once) 2>"$R/stderr2" || { echo "qor3 --once with room failed:"; cat "$R/stderr2"; failed=1; }
checkLog "one run with room"
first=$(tail -c +"$((before + 1))" "$R"/C/kelvo/bkp/logqor3_*.txt | head -1)
echo "$first" | grep -Eq "^${stamp} Avvio programma"$'\r$' ||
  { echo "the run with room begins with: $first"; failed=1; }
exit $failed
