#!/usr/bin/env bash
# pg_dump.sh CONNINFO: writes a canonical dump of a back office on a PostgreSQL server to
# standard output, in the lines of store_dump.sh: "schema|table|col=kind:value|...", rows
# sorted. The kinds are those of the SQLite files, so that equal data gives equal lines:
# whole numbers "integer", doubles "real" with 17 digits, texts and days "text" in hex of
# their UTF-8 bytes, byte strings "blob" in hex, a field without a type by what it holds
# (a whole number "integer", another number "real", a text "text"), Null "null". The
# rowid field, the server's own row number, is left out. The session is read-only.
set -euo pipefail
conninfo=${1:?usage: pg_dump.sh CONNINFO}

# One SELECT per table of the back office's schemas, written by the server from its
# catalogue (identifiers quoted with %I) and run by \gexec.
PGOPTIONS='-c default_transaction_read_only=on' psql -X -q -A -t -v ON_ERROR_STOP=1 -d "$conninfo" <<'SQL' | LC_ALL=C sort
WITH cols AS (
  SELECT c.table_schema AS s, c.table_name AS t, c.ordinal_position AS pos,
         format('%L||', c.column_name || '=') ||
         CASE
           WHEN c.domain_name IS NOT NULL AND c.data_type = 'jsonb' THEN format(
             $f$CASE WHEN %1$I IS NULL THEN 'null:'
                     WHEN jsonb_typeof(%1$I) = 'string' THEN 'text:' || upper(encode(convert_to(%1$I #>> '{}', 'UTF8'), 'hex'))
                     WHEN (%1$I #>> '{}') ~ '^-?[0-9]+$' THEN 'integer:' || (%1$I #>> '{}')
                     ELSE 'real:' || btrim(to_char((%1$I #>> '{}')::float8, '9.9999999999999999EEEE')) END$f$,
             c.column_name)
           WHEN c.data_type IN ('bigint', 'integer', 'smallint') THEN format(
             $f$CASE WHEN %1$I IS NULL THEN 'null:' ELSE 'integer:' || %1$I::text END$f$, c.column_name)
           WHEN c.data_type IN ('double precision', 'real', 'numeric') THEN format(
             $f$CASE WHEN %1$I IS NULL THEN 'null:' ELSE 'real:' || btrim(to_char(%1$I::float8, '9.9999999999999999EEEE')) END$f$,
             c.column_name)
           WHEN c.data_type = 'bytea' THEN format(
             $f$CASE WHEN %1$I IS NULL THEN 'null:' ELSE 'blob:' || upper(encode(%1$I, 'hex')) END$f$, c.column_name)
           WHEN c.data_type = 'date' THEN format(
             $f$CASE WHEN %1$I IS NULL THEN 'null:' ELSE 'text:' || upper(encode(convert_to(to_char(%1$I, 'YYYY-MM-DD'), 'UTF8'), 'hex')) END$f$,
             c.column_name)
           ELSE format(
             $f$CASE WHEN %1$I IS NULL THEN 'null:' ELSE 'text:' || upper(encode(convert_to(%1$I::text, 'UTF8'), 'hex')) END$f$,
             c.column_name)
         END AS expr
  FROM information_schema.columns c
  JOIN information_schema.tables tb USING (table_schema, table_name)
  WHERE c.table_schema IN ('main', 'vendite', 'fidel') AND tb.table_type = 'BASE TABLE'
    AND c.column_name <> 'rowid'
)
SELECT format('SELECT %L || %s FROM %I.%I', s || '|' || t || '|', string_agg(expr, $s$||'|'||$s$ ORDER BY pos), s, t)
FROM cols GROUP BY s, t ORDER BY s, t
\gexec
SQL
