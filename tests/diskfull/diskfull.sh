#!/bin/bash
# A back office on a nearly full disk: the three back-office files on a 2 MB tmpfs, one
# register with 20,000 waiting receipt lines, five cycles on the full disk, then room and one
# more cycle. After every step each line marked imported has its sale line, no line is
# written twice, and at the end every line is imported once.
# Needs root and a kernel that lets it mount a tmpfs; exits 77 (skipped) when it may not.
set -u
QOR3=$1
DEMO=$2
R=$(mktemp -d /tmp/qor3-diskfull-XXXXXX)
cleanup() {
  umount "$R/C/kelvo" 2>/dev/null
  rm -rf "$R"
}
trap cleanup EXIT

"$DEMO" --root "$R" --registers 1 --lines 20000 --barcodes 0 --invoices 0 \
  --flag-register 0 --days 3 >/dev/null || exit 1
mv "$R/C/kelvo" "$R/kelvo-disk"
mkdir -p "$R/C/kelvo" "$R/bkp"
mount -t tmpfs -o size=2m tmpfs "$R/C/kelvo" 2>/dev/null || { echo "cannot mount a tmpfs here"; exit 77; }
cp "$R"/kelvo-disk/*.mdb "$R/C/kelvo/"
ln -s "$R/bkp" "$R/C/kelvo/bkp"  # the run log stays on a disk with room
REG="$R/UNC/127.0.0.1/cassa/archivi/cassa.mdb"
SALES="$R/C/kelvo/vendite.mdb"

failed=0
check() {  # check STEP EXPECTED_MARKED (empty: any)
  local marked sales twice unbacked
  marked=$(sqlite3 "$REG" "select count(*) from movimenti where aggiornogiacenza = 'S'")
  sales=$(sqlite3 "$SALES" "select count(*) from venmo")
  twice=$(sqlite3 "$SALES" "select count(*) from (select 1 from venmo group by bdator, cassa, numsco, numscons, orainsec having count(*) > 1)")
  unbacked=$(sqlite3 "$REG" "attach '$SALES' as v; select count(*) from movimenti m where aggiornogiacenza = 'S' and not exists (select 1 from v.venmo s where s.bdator = m.bdator and s.numsco = m.bnumer and s.numscons = m.bns)")
  echo "$1: $marked lines marked, $sales sale lines, $twice written twice, $unbacked marked without a sale line"
  if [ "$twice" != 0 ] || [ "$unbacked" != 0 ] || [ "$marked" != "$sales" ]; then failed=1; fi
  if [ -n "$2" ] && [ "$marked" != "$2" ]; then failed=1; fi
}

# The full disk is a failure of the register's chain, and says so in the exit status.
(cd "$R/C" && "$QOR3" --root "$R" --cycles 5)
status=$?
[ "$status" = 3 ] || { echo "qor3 --cycles 5 on the full disk: exit status $status, not 3"; failed=1; }
check "five cycles on the full disk" ""
mount -o remount,size=256m "$R/C/kelvo"
(cd "$R/C" && "$QOR3" --root "$R" --once) || { echo "qor3 --once failed"; exit 1; }
check "one more cycle with room" 20000
exit $failed
