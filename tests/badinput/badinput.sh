#!/usr/bin/env bash
# badinput.sh: bad data and bad configuration must not stop the program, lose a line or book
# one twice.
#
# Each case copies a small demo store (2 registers), spoils one thing, and runs
# `qor3 --once` twice (the second run shows that the next cycle still runs). Every case
# expects: exit status 4 from a run whose start-up ended early, 3 from a run whose cycle
# logged "- ERRORE cassa" (a register's chain failed), 0 from any other; the log line of the case (naming the register and
# what was wrong); the waiting receipt lines that the case names left waiting, all others
# imported; and the books in order: one sale line per imported receipt line and none for a
# waiting one, no sale line, card movement or invoice twice, every article's sold quantity
# and every customer's points raised by exactly what the sale lines and card movements hold.
#
# Usage: badinput.sh --qor3 PATH --demo PATH [--work DIR] [--keep] [--only REGEX]
# Exit status 0 when every case passes.
set -uo pipefail

qor3="" demo="" work="" keep=0 only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --qor3) qor3=$2; shift 2 ;;
    --demo) demo=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --only) only=$2; shift 2 ;;
    *) echo "badinput.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -x "$qor3" ] && [ -x "$demo" ] || { echo "badinput.sh: --qor3 and --demo must name executables" >&2; exit 2; }
qor3=$(realpath "$qor3") demo=$(realpath "$demo")
if [ -z "$work" ]; then work=$(mktemp -d /tmp/qor3-badinput.XXXXXX); else mkdir -p "$work"; work=$(realpath "$work"); fi

# ---- the store -------------------------------------------------------------------------

# The store of a case: receipt lines of $1 days (1 unless the case names more).
demoArgs() {
  echo --registers 2 --lines 60 --barcodes 3 --invoices 1 --articles 100 --seed 7 \
       --loyalty-percent 20 --days "$1"
}

regdb() { echo "$1/UNC/127.0.0.$2/cassa/archivi/cassa.mdb"; }
dati() { echo "$1/C/kelvo/dati.mdb"; }
vendite() { echo "$1/C/kelvo/vendite.mdb"; }
fidel() { echo "$1/C/kelvo/fidel.mdb"; }
logOf() { cat "$1"/C/kelvo/bkp/logqor3_*.txt 2>/dev/null; }
# The exit status a run must end with, from the lines it added to the log (file $2, which
# held file $1's lines before the run): 4 when start-up ended early ("- ERRORE avvio: ...",
# "ERRORE : ..."), 5 when this user may not ping, 3 when a register's chain failed, else 0.
expectedStatus() {
  local added; added=$(tail -n +"$(( $(wc -l <"$1") + 1 ))" "$2")
  if grep -aqE -- "- ERRORE avvio|^ERRORE : " <<<"$added"; then echo 4
  elif grep -aq -- "- ATTENZIONE : ping non permesso" <<<"$added"; then echo 5
  elif grep -aq -- "- ERRORE cassa" <<<"$added"; then echo 3
  else echo 0
  fi
}
q() { sqlite3 -bail "$@"; }
lit() { local s=${1//\'/\'\'}; printf "'%s'" "$s"; }  # an SQL text literal

# The first receipt line of register $2 matching the condition $3 (rowid).
lineWhere() { q "$(regdb "$1" "$2")" "select min(rowid) from movimenti where $3"; }
setLine() {  # ROOT REGISTER CONDITION ASSIGNMENTS
  local id; id=$(lineWhere "$1" "$2" "$3")
  [ -n "$id" ] || { echo "no receipt line of register $2 where $3" >&2; return 1; }
  q "$(regdb "$1" "$2")" "update movimenti set $4 where rowid = $id"
}
# Lines of the kinds that the article resolution treats apart.
CATALOGUE="tiporecord <= 10 and substr(hex(eanrig),1,2) in ('38','35')"
PRICED="substr(hex(eanrig),1,2) = '32'"
LOYALTY="tiporecord = 23 and tessera is not null"

# ---- the cases -------------------------------------------------------------------------
# addcase NAME WAITING LOGREGEX DESCRIPTION
#   WAITING: receipt lines expected still waiting after both runs, per register, as
#            "R=N" words; "R=all" for every line of register R.
#   LOGREGEX: extended regex that a line of the log must match.
# alter_NAME ROOT spoils the store; optional during_NAME ROOT runs beside the first run,
# between_NAME ROOT between the runs, check_NAME ROOT adds checks (prints what failed).
CASES=()
declare -A WAITING LOGRE DESC DAYS
addcase() { CASES+=("$1"); WAITING[$1]=$2; LOGRE[$1]=$3; DESC[$1]=$4; }

for f in bdator bnumer bns bora eanrig descrizione numcassa tiporecord; do
  addcase "null_$f" "1=1 2=0" "della cassa 1 non importato: .*$f" "receipt line with $f Null"
  eval "alter_null_$f() { setLine \"\$1\" 1 \"\$CATALOGUE\" '$f = NULL'; }"
done
addcase null_quantita "1=1 2=0" "della cassa 1 non importato: .*quantita" "catalogue line with quantita Null"
alter_null_quantita() { setLine "$1" 1 "$CATALOGUE" "quantita = NULL"; }
addcase null_prezzo "1=1 2=0" "della cassa 1 non importato: .*prezzo" "price-embedded line with prezzo Null"
alter_null_prezzo() {
  # A price-embedded code not in the catalogue: its quantity comes from the price.
  setLine "$1" 1 "$PRICED" "prezzo = NULL"
}
addcase null_codrep "1=1 2=0" "della cassa 1 non importato: .*codrep" "barcode not in the catalogue, codrep Null"
alter_null_codrep() {
  # The department of a barcode that the back office does not know is the register's.
  setLine "$1" 1 "$CATALOGUE" "eanrig = '8009999999994', codrep = NULL"
}

addcase long_description "1=0 2=0" "- Fine travaso scontrini 1" "description of 300 characters"
LONG=$(printf 'DESCRIZIONE LUNGA %.0s' $(seq 1 17))
LONG=${LONG:0:300}
alter_long_description() { setLine "$1" 1 "$CATALOGUE" "descrizione = '$LONG'"; }
check_long_description() {
  local got; got=$(q "$(vendite "$1")" "select descrizione from venmo where descrizione like 'DESCRIZIONE LUNGA%'")
  [ "$got" = "${LONG:0:50}" ] || echo "venmo.descrizione is '$got', expected the first 50 characters"
}

QCARD="04'0;\"--x"
QDESC="PANE 'CASA'; \"1KG\" -- ;drop table venmo"
QEAN="80'1;\"2--"
addcase quotes "1=0 2=0" "- Fine travaso scontrini 1" "quotes and semicolons in card, description, barcode"
alter_quotes() {
  local r=$1 card id
  id=$(lineWhere "$r" 1 "$LOYALTY")
  card=$(q "$(regdb "$r" 1)" "select tessera from movimenti where rowid = $id")
  q "$(dati "$r")" "update clienti set tessera = $(lit "$QCARD") where tessera = $(lit "$card")"
  q "$(regdb "$r" 1)" "update movimenti set tessera = $(lit "$QCARD") where tessera = $(lit "$card")"
  setLine "$r" 1 "$CATALOGUE" "descrizione = $(lit "$QDESC")"
  setLine "$r" 1 "$CATALOGUE and descrizione <> $(lit "$QDESC")" "eanrig = $(lit "$QEAN")"
  q "$(regdb "$r" 2)" "insert into codean values ($(lit "$QEAN"), $(lit "$QDESC"), 1.5, 22, 1, 'N', 'A')"
}
check_quotes() {
  local r=$1 n
  n=$(q "$(vendite "$r")" "select count(*) from venmo where descrizione = $(lit "${QDESC:0:50}")" 2>&1)
  [ "$n" = 1 ] || echo "sale lines with the quoted description: $n, expected 1"
  n=$(q "$(vendite "$r")" "select count(*) from venmo where eanrig = $(lit "$QEAN")" 2>&1)
  [ "$n" = 1 ] || echo "sale lines with the quoted barcode: $n, expected 1"
  n=$(q "$(fidel "$r")" "select count(*) from movtessere where tessera = $(lit "$QCARD")" 2>&1)
  [ "$n" -ge 1 ] 2>/dev/null || echo "card movements of the quoted card: $n, expected at least 1"
  n=$(q "$(dati "$r")" "select count(*) from clienti where tessera = $(lit "$QCARD") and punticum > 0" 2>&1)
  [ "$n" = 1 ] || echo "customers of the quoted card with points: $n, expected 1"
  n=$(q "$(dati "$r")" "select count(*) from codean where eanare = $(lit "$QEAN")" 2>&1)
  [ "$n" = 1 ] || echo "back-office barcodes with the quoted code: $n, expected 1"
}

addcase points_overflow "1=1 2=0" "della cassa 1 non importato" "loyalty line with 40000 points"
alter_points_overflow() { setLine "$1" 1 "$LOYALTY" "quantita = 40000"; }

addcase numcassa_11 "1=1 2=0" "della cassa 1 non importato: .*numcassa" "receipt line with numcassa 11"
alter_numcassa_11() { setLine "$1" 1 "$CATALOGUE" "numcassa = 11"; }

setPath() { q "$(dati "$1")" "update casse set percorsoint = '$3' where numero = $2"; }
addcase path_drive "1=0 2=all" "Cassa 2 NON COLLEGATA" "register path on a drive"
alter_path_drive() { cp "$(regdb "$1" 2)" "$1/C/kelvo/cassa2.mdb"; setPath "$1" 2 'C:\kelvo\cassa2.mdb'; }
addcase path_five_parts "1=0 2=all" "Cassa 2 NON COLLEGATA" "register host with five parts"
alter_path_five_parts() { setPath "$1" 2 '\\127.0.0.2.5\cassa\archivi\cassa.mdb'; }
addcase path_empty "1=0 2=all" "Cassa 2 NON COLLEGATA" "empty register path"
alter_path_empty() { setPath "$1" 2 ''; }

# A register database that cannot be used must be reported and left as it was.
keepsFile() {  # ROOT: register 2's database must be byte for byte as the case left it
  cmp -s "$(regdb "$1" 2)" "$1.reg2" || echo "register 2's database file was changed or removed"
}
addcase db_missing "1=0" "ERRORE cassa 2: .*cassa\.mdb" "register database missing"
alter_db_missing() { rm "$(regdb "$1" 2)"; }
check_db_missing() { [ ! -e "$(regdb "$1" 2)" ] || echo "a register database was created where none was"; }
addcase db_empty "1=0" "ERRORE cassa 2: .*cassa\.mdb" "register database of 0 bytes"
alter_db_empty() { : >"$(regdb "$1" 2)"; cp "$(regdb "$1" 2)" "$1.reg2"; }
check_db_empty() { keepsFile "$1"; }
addcase db_garbage "1=0" "ERRORE cassa 2: .*cassa\.mdb" "register database that is not a database"
alter_db_garbage() { head -c 4096 /dev/urandom | tr '\0' x >"$(regdb "$1" 2)"; cp "$(regdb "$1" 2)" "$1.reg2"; }
check_db_garbage() { keepsFile "$1"; }
addcase db_access "1=0" "ERRORE cassa 2: .*cassa\.mdb" "old Access file as register database"
alter_db_access() {
  { printf '\x00\x01\x00\x00Standard Jet DB\x00'; head -c 4076 /dev/zero; } >"$(regdb "$1" 2)"
  cp "$(regdb "$1" 2)" "$1.reg2"
}
check_db_access() { keepsFile "$1"; }

addcase share_gone "1=0 2=0" "ERRORE cassa 2" "register share missing in the first run, back for the second"
alter_share_gone() { mv "$1/UNC/127.0.0.2" "$1/UNC/gone.2"; }
between_share_gone() { mv "$1/UNC/gone.2" "$1/UNC/127.0.0.2"; }

# A register's database held locked from before the run, so that the cycle, once it
# reaches that register, waits for it (up to the program's busy timeout): a case that acts
# "while the cycle works on the register" does so while it waits, and only then lets the
# lock go. However late the case sees the log line, the register's turn is not over yet.
holdRegister() {  # ROOT N: holds an exclusive lock on register N's database until releaseRegister
  local r=$1 n=$2
  rm -f "$r.held" "$r.release"
  ( sqlite3 "$(regdb "$r" "$n")" <<EOF
.timeout 60000
BEGIN EXCLUSIVE;
.shell touch "$r.held"
.shell for k in \$(seq 1 6000); do test -e "$r.release" && break; sleep 0.01; done
COMMIT;
EOF
  ) >/dev/null 2>&1 &
  echo $! >"$r.holder"
  while [ ! -e "$r.held" ]; do sleep 0.05; done
}
releaseRegister() {  # ROOT: lets the lock of holdRegister go, and waits until it is gone
  local p
  touch "$1.release"
  p=$(cat "$1.holder" 2>/dev/null) || return 0
  while kill -0 "$p" 2>/dev/null; do sleep 0.05; done
}

addcase share_vanishes "1=0 2=0" "ERRORE cassa 2" "register share removed while the cycle works on it"
alter_share_vanishes() { holdRegister "$1" 2; }
during_share_vanishes() {
  local r=$1 k
  for k in $(seq 1 6000); do
    logOf "$r" | grep -aq -- "- Cassa 2 OK" && break
    sleep 0.005
  done
  mv "$r/UNC/127.0.0.2" "$r/UNC/gone.2"
  releaseRegister "$r"
}
between_share_vanishes() {
  releaseRegister "$1"
  if [ -d "$1/UNC/gone.2" ]; then mv "$1/UNC/gone.2" "$1/UNC/127.0.0.2"; fi
}

# The main database held by another process for 30 seconds.
lockMain() {  # ROOT: holds an exclusive lock on dati.mdb for 30 s; returns once it is held
  local r=$1
  rm -f "$r.locked"
  ( sqlite3 "$(dati "$r")" <<EOF
.timeout 60000
BEGIN EXCLUSIVE;
.shell touch "$r.locked"
.shell sleep 30
COMMIT;
EOF
  ) >/dev/null 2>&1 &
  echo $! >"$r.locker"
  while [ ! -e "$r.locked" ]; do sleep 0.05; done
}
waitUnlocked() { local p; p=$(cat "$1.locker"); while kill -0 "$p" 2>/dev/null; do sleep 0.2; done; }
addcase main_locked_startup "1=0 2=0" "ERRORE.*(locked|busy)" "main database locked for 30 s from before start-up"
alter_main_locked_startup() { lockMain "$1"; }
between_main_locked_startup() { waitUnlocked "$1"; }
addcase main_locked_cycle "1=0 2=0" "ERRORE cassa [12]: .*(locked|busy)" "main database locked for 30 s once the cycle runs"
# Register 1 is held until the main database is locked, so the cycle cannot be over first.
alter_main_locked_cycle() { holdRegister "$1" 1; }
during_main_locked_cycle() {
  local r=$1
  while ! logOf "$r" | grep -aq -- "- Inizio elaborazione"; do sleep 0.002; done
  lockMain "$r"
  releaseRegister "$r"
}
between_main_locked_cycle() { releaseRegister "$1"; waitUnlocked "$1"; }

addcase casse_missing "1=all 2=all" "ERRORE.*casse" "table casse missing"
alter_casse_missing() { q "$(dati "$1")" "drop table casse"; }

addcase nrpos_11 "1=0 2=0" "nrpos 11" "utenti.nrpos 11"
alter_nrpos_11() { q "$(dati "$1")" "update utenti set nrpos = 11"; }

# A stop between the back office's commit and the register's (a power cut, a kill) leaves
# lines written but unmarked. The next run must mark them, and the lines after them must
# still go under the right sale header.
addcase marks_lost "1=0 2=0" "- Fine travaso scontrini 1" "lines imported but their marks lost"
DAYS[marks_lost]=2
alter_marks_lost() {
  local r=$1 reg; reg=$(regdb "$r" 1)
  (cd "$r/C" && "$qor3" --root .. --once) >/dev/null 2>&1 || return 1
  # The first line of the first day loses its mark; a new line of the last day arrives.
  q "$reg" "update movimenti set aggiornogiacenza = 'N' where rowid =
              (select rowid from movimenti order by bdator, bnumer, bora limit 1);
            insert into movimenti select 'S', 'N', bdator, bnumer + 1000, '23:59:00', 1, eanrig,
              codrep, descrizione, quantita, prezzo, totrig, sconto, operatore, tiporecord,
              numcassa, bflag1, tessera, descli, pivacli, codfis, tipobattuta
            from movimenti where tiporecord <= 10 order by bdator desc, bnumer desc limit 1"
}

# ---- the checks ------------------------------------------------------------------------

# Prints one line per broken rule of the books of store $1 against its pristine copy $2.
checkBooks() {
  local r=$1 p=$2 n reg file
  n=$(q "$(vendite "$r")" "select count(*) from (select 1 from venmo group by bdator, cassa, numsco,
       numscons, orainsec having count(*) > 1)")
  [ "$n" = 0 ] || echo "$n receipt lines have more than one sale line"
  n=$(q "$(fidel "$r")" "select count(*) from (select 1 from movtessere group by tessera, data, numsco,
       numcassa, tipo having count(*) > 1)")
  [ "$n" = 0 ] || echo "$n card movements are booked twice"
  n=$(q "$(dati "$r")" "select count(*) from (select 1 from fatte group by anno, numero, codtipdoc
       having count(*) > 1)")
  [ "$n" = 0 ] || echo "$n invoices are copied twice"
  n=$(q "$(vendite "$r")" "select count(*) from venmo v where not exists (select 1 from vente h
       where h.anno = v.bannoc and h.numero = v.bnumer)")
  [ "$n" = 0 ] || echo "$n sale lines belong to no sale header"
  local total=0
  for reg in 1 2; do
    file=$(regdb "$r" "$reg")
    [ -s "$file" ] && q "$file" "select 1 from movimenti limit 0" >/dev/null 2>&1 || continue
    local sql="attach '$file' as c;
      with l as (select m.*, (select count(*) from venmo v where v.bdator = date(m.bdator)
                   and v.cassa = m.numcassa and v.numsco = m.bnumer and v.numscons = m.bns
                   and v.orainsec = strftime('%H', m.bora) * 3600 + strftime('%M', m.bora) * 60
                                    + strftime('%S', m.bora)) as sales
                 from c.movimenti m where m.bflag3 = 'S')"
    n=$(q "$(vendite "$r")" "$sql select count(*) from l where aggiornogiacenza = 'S' and sales <> 1")
    [ "$n" = 0 ] || echo "register $reg: $n lines marked imported without exactly one sale line"
    n=$(q "$(vendite "$r")" "$sql select count(*) from l where aggiornogiacenza = 'N' and sales <> 0")
    [ "$n" = 0 ] || echo "register $reg: $n waiting lines already have a sale line"
    total=$((total + $(q "$file" "select count(*) from movimenti where aggiornogiacenza = 'S'")))
  done
  n=$(q "$(vendite "$r")" "select count(*) from venmo")
  [ "$n" = "$total" ] || echo "$n sale lines for $total imported receipt lines"
  n=$(q "$(dati "$r")" "attach '$(vendite "$r")' as s; attach '$(dati "$p")' as p;
      select count(*) from listi01 a left join p.listi01 b on b.codart = a.codart
      where abs(coalesce(a.qven, 0) - coalesce(b.qven, 0)
                - coalesce((select sum(quantita) from s.venmo v where v.articoli = a.codart), 0)) > 0.0005")
  [ "$n" = 0 ] || echo "$n articles whose sold quantity differs from their sale lines"
  n=$(q "$(dati "$r")" "attach '$(fidel "$r")' as f; attach '$(dati "$p")' as p;
      select count(*) from clienti a join p.clienti b on b.codice = a.codice
      where coalesce(a.punticum, 0) - coalesce(b.punticum, 0)
              <> coalesce((select sum(round(punti)) from f.movtessere m where m.tessera = a.tessera and tipo = 23), 0)
         or coalesce(a.puntisca, 0) - coalesce(b.puntisca, 0)
              <> coalesce((select sum(round(punti)) from f.movtessere m where m.tessera = a.tessera and tipo = 24), 0)")
  [ "$n" = 0 ] || echo "$n customers whose points differ from their card movements"
}

# Prints what is wrong with the waiting lines of store $1 (pristine $2) against the expected waiting lines $3.
checkWaiting() {
  local r=$1 p=$2 w reg want got
  for w in $3; do
    reg=${w%%=*} want=${w#*=}
    [ "$want" = all ] && want=$(q "$(regdb "$p" "$reg")" "select count(*) from movimenti where bflag3 = 'S'")
    got=$(q "$(regdb "$r" "$reg")" "select count(*) from movimenti where bflag3 = 'S' and aggiornogiacenza = 'N'" 2>&1)
    [ "$got" = "$want" ] || echo "register $reg: $got receipt lines waiting, expected $want"
  done
}

runCase() {
  local name=$1 dir="$work/$1" r rc1 rc2 problems="" bg="" days=${DAYS[$1]:-1}
  local pristine="$work/pristine$days"
  r="$dir/store"
  mkdir -p "$dir"
  if [ ! -d "$pristine" ]; then
    "$demo" --root "$pristine" $(demoArgs "$days") >/dev/null || { echo "FAIL $name: qor3-demo failed"; return 1; }
  fi
  cp -a "$pristine" "$r"
  cp "$(regdb "$r" 2)" "$r.reg2"
  if ! "alter_$name" "$r" >"$dir/alter.out" 2>&1; then
    echo "FAIL $name: the case could not be set up: $(cat "$dir/alter.out")"; return 1
  fi
  logOf "$r" >"$dir/log0.txt"
  if declare -F "during_$name" >/dev/null; then "during_$name" "$r" >>"$dir/alter.out" 2>&1 & bg=$!; fi
  (cd "$r/C" && timeout -s KILL 300 "$qor3" --root .. --once) >"$dir/run1.out" 2>&1
  rc1=$?
  [ -n "$bg" ] && { kill "$bg" 2>/dev/null; wait "$bg" 2>/dev/null; }
  logOf "$r" >"$dir/log1.txt"
  if declare -F "between_$name" >/dev/null; then "between_$name" "$r" >>"$dir/alter.out" 2>&1; fi
  (cd "$r/C" && timeout -s KILL 300 "$qor3" --root .. --once) >"$dir/run2.out" 2>&1
  rc2=$?
  logOf "$r" >"$dir/log.txt"

  local want1 want2
  want1=$(expectedStatus "$dir/log0.txt" "$dir/log1.txt")
  want2=$(expectedStatus "$dir/log1.txt" "$dir/log.txt")
  [ "$rc1" = "$want1" ] || problems+="first run ended with status $rc1, expected $want1 ($(tail -n1 "$dir/run1.out")); "
  [ "$rc2" = "$want2" ] || problems+="second run ended with status $rc2, expected $want2 ($(tail -n1 "$dir/run2.out")); "
  grep -aEq -- "${LOGRE[$name]}" "$dir/log1.txt" ||
    problems+="no log line of the first run matches /${LOGRE[$name]}/; "
  [ "$(grep -ac -- '- Inizio elaborazione' "$dir/log.txt")" -ge 2 ] ||
    problems+="the second run did not start a cycle; "
  local more
  more=$(checkWaiting "$r" "$pristine" "${WAITING[$name]}"; checkBooks "$r" "$pristine"
         declare -F "check_$name" >/dev/null && "check_$name" "$r")
  [ -z "$more" ] || problems+=$(tr '\n' ';' <<<"$more")
  # The line that names what was wrong, for the report.
  local shown
  shown=$(grep -aE -- "${LOGRE[$name]}" "$dir/log1.txt" | head -n1 | cut -c1-160)
  if [ -z "$problems" ]; then
    printf 'pass %-22s %s\n       log: %s\n' "$name" "${DESC[$name]}" "$shown"
    [ $keep = 1 ] || rm -rf "$dir"
    return 0
  fi
  printf 'FAIL %-22s %s\n       %s\n       errors logged: %s\n' "$name" "${DESC[$name]}" "$problems" \
    "$(grep -a 'ERRORE\|non importato' "$dir/log1.txt" | head -n3 | cut -c1-200 | tr '\n' '|')"
  return 1
}

pass=0 fail=0 failed=()
for name in "${CASES[@]}"; do
  [ -z "$only" ] || [[ $name =~ $only ]] || continue
  if runCase "$name"; then pass=$((pass + 1)); else fail=$((fail + 1)); failed+=("$name"); fi
done
echo "badinput: $pass passed, $fail failed${failed:+ (${failed[*]})}"
if [ $fail = 0 ] && [ $keep = 0 ]; then rm -rf "$work"; else echo "badinput: stores kept under $work"; fi
[ $fail = 0 ]
