#!/usr/bin/env bash
# store_dump.sh ROOT: writes a canonical dump of every database under ROOT to standard
# output, one line per row: "file|table|col=kind:value|...". Rows are sorted, so two stores
# with the same content give the same text whatever order their rows were written in.
# Texts are written in hex (a barcode may hold NUL characters), reals with 17 digits, so
# that equal dumps mean equal data. The databases are opened read-only.
set -euo pipefail
root=${1:?usage: store_dump.sh ROOT}
cd "$root"
find . -type f -iname '*.mdb' | LC_ALL=C sort | while read -r file; do
  rel=${file#./}
  # A file that is not an SQLite database is dumped as its checksum.
  if ! tables=$(sqlite3 -readonly "$file" \
      "select name from sqlite_master where type='table' and name not like 'sqlite_%' order by name" 2>/dev/null); then
    echo "$rel|<not a database>|$(sha256sum <"$file" | cut -d' ' -f1)"
    continue
  fi
  while read -r table; do
    [ -n "$table" ] || continue
    qt=${table//\"/\"\"}
    cols=$(sqlite3 -readonly "$file" "select name from pragma_table_info('${table//\'/\'\'}') order by cid")
    expr=""
    while read -r col; do
      qc=${col//\"/\"\"}
      lit=${col//\'/\'\'}
      part="'$lit='||typeof(\"$qc\")||':'||(case typeof(\"$qc\") when 'real' then printf('%!.17g',\"$qc\") when 'null' then '' when 'integer' then \"$qc\" else hex(\"$qc\") end)"
      if [ -n "$expr" ]; then expr="$expr||'|'||$part"; else expr=$part; fi
    done <<<"$cols"
    sqlite3 -readonly "$file" "select '$rel|${table//\'/\'\'}|'||$expr from \"$qt\"" | LC_ALL=C sort
  done <<<"$tables"
done
