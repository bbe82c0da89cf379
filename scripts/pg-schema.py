#!/usr/bin/env python3
"""Writes sql/postgres/{dati,vendite,fidel}.sql from sql/{dati,vendite,fidel}.sql.

The SQLite DDL is loaded into an in-memory SQLite database and read back from its catalogue
(columns, declared types, defaults, NOT NULL, primary keys, indexes, collations), so the
output follows what SQLite itself understood, not a parse of the text. The rules, one
function each below, are described in sql/postgres/README.md.

    scripts/pg-schema.py           rewrites the files
    scripts/pg-schema.py --check   fails when a checked-in file differs from what it writes
"""

import pathlib
import re
import sqlite3
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SQL = ROOT / "sql"
OUT = SQL / "postgres"

# Each back-office file and the schema it becomes: the names the program's one SQLite
# connection gives them (the main file and the two attached ones).
FILES = [("dati", "main"), ("vendite", "vendite"), ("fidel", "fidel")]

# Line barcodes: a line sold without a code holds 13 NUL characters, which no PostgreSQL
# text can hold.
NUL_BEARING = {"eanrig"}

DOMAIN = "untyped"


class RuleError(Exception):
    pass


def column_type(schema, table, col):
    """The PostgreSQL type of a column, from its SQLite declared type."""
    declared = col["type"].upper()
    if col["name"] in NUL_BEARING:
        if declared != "TEXT":
            raise RuleError(f"{table}.{col['name']}: a NUL-bearing code must be TEXT")
        return "bytea"
    if declared == "INTEGER":
        return "bigint"
    if declared == "REAL":
        return "double precision"
    if declared == "TEXT":
        return 'text COLLATE "C"'
    if declared == "":
        return f"{schema}.{DOMAIN}"
    raise RuleError(f"{table}.{col['name']}: no rule for the declared type {col['type']!r}")


def column_default(table, col, pg_type):
    """The default, kept as written when it is a plain number or text literal."""
    d = col["default"]
    if d is None:
        return ""
    if not re.fullmatch(r"'[^']*'|-?[0-9]+(\.[0-9]+)?", d):
        raise RuleError(f"{table}.{col['name']}: no rule for the default {d}")
    if pg_type.endswith(DOMAIN) or pg_type == "bytea":
        raise RuleError(f"{table}.{col['name']}: no rule for a default of a {pg_type} column")
    return f" DEFAULT {d}"


def index_term(db, table, index, col):
    """One key of an index: a column, rtrim(column) for a column compared with trailing
    blanks ignored, or the expression as SQLite holds it."""
    if col["cid"] == -2:
        return index_expression(db, index)
    if col["coll"].upper() == "RTRIM":
        return f"rtrim({col['name']})"
    if col["coll"].upper() != "BINARY":
        raise RuleError(f"{table}.{index}: no rule for the collation {col['coll']}")
    return col["name"]


def index_expression(db, index):
    sql = db.execute("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?",
                     (index,)).fetchone()[0]
    body = sql[sql.index("(") + 1:sql.rindex(")")]
    if "," in re.sub(r"\([^()]*\)", "", re.sub(r"\([^()]*\)", "", body)):
        raise RuleError(f"{index}: an expression index of more than one key")
    return body.strip()


def read_catalogue(ddl):
    db = sqlite3.connect(":memory:")
    db.executescript(ddl)
    tables = []
    names = db.execute("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid")
    for (name,) in names.fetchall():
        cols = [dict(cid=c[0], name=c[1], type=c[2], notnull=c[3], default=c[4], pk=c[5])
                for c in db.execute(f"PRAGMA table_xinfo({name})").fetchall()]
        # A column's collation: the one its own index would take.
        for c in cols:
            db.execute(f"CREATE INDEX qor3_probe ON {name}({c['name']})")
            c["coll"] = db.execute("PRAGMA index_xinfo(qor3_probe)").fetchall()[0][4]
            db.execute("DROP INDEX qor3_probe")
        indexes = []
        for (iname, unique) in db.execute(
                "SELECT name, \"unique\" FROM pragma_index_list(?) WHERE origin = 'c' "
                "ORDER BY name", (name,)).fetchall():
            keys = [dict(cid=k[1], name=k[2], coll=k[4])
                    for k in db.execute(f"PRAGMA index_xinfo({iname})") if k[5]]
            indexes.append((iname, unique, [index_term(db, name, iname, k) for k in keys]))
        order = [r[0] for r in db.execute(
            "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? "
            "ORDER BY rowid", (name,))]
        indexes.sort(key=lambda i: order.index(i[0]))
        tables.append(dict(name=name, columns=cols, indexes=indexes))
    return db, tables


def comments(ddl):
    """The comment block right above each CREATE statement, and each column's end-of-line
    comment, from the SQLite file's text."""
    above, by_column = {}, {}
    block, table = [], None
    for line in ddl.splitlines():
        s = line.strip()
        m = re.match(r"CREATE (?:UNIQUE )?(TABLE|INDEX) (\w+)", s, re.I)
        if s.startswith("--"):
            block.append(s)
            continue
        if m:
            above[m.group(2)] = block
            table = m.group(2) if m.group(1).upper() == "TABLE" else None
        elif table and (c := re.match(r"(\w+)\b[^-]*--\s*(.*)$", s)):
            by_column[(table, c.group(1))] = c.group(2)
        if s.endswith(";"):
            table = None
        block = []
    return above, by_column


def rowid_column(table):
    """SQLite keys every row by its rowid, which the program orders and finds rows by; here it
    is a column of its own, last. A table whose INTEGER PRIMARY KEY is its rowid gets a stored
    copy of that key."""
    pk = [c for c in table["columns"] if c["pk"]]
    if len(pk) == 1 and pk[0]["type"].upper() == "INTEGER":
        return f"rowid bigint GENERATED ALWAYS AS ({pk[0]['name']}) STORED", pk[0]["name"]
    if pk:
        raise RuleError(f"{table['name']}: no rule for a primary key that is not the rowid")
    return "rowid bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY", None


def generate(source, schema):
    ddl = (SQL / f"{source}.sql").read_text()
    db, tables = read_catalogue(ddl)
    above, by_column = comments(ddl)
    out = [
        f"-- Generated by scripts/pg-schema.py from sql/{source}.sql: change that file and run",
        "-- the script again. The rules are in sql/postgres/README.md.",
        f"CREATE SCHEMA {schema};",
    ]
    if any(c["type"] == "" for t in tables for c in t["columns"]):
        out += [
            "-- A field without a declared type keeps a text as a text and a number as a number.",
            f"CREATE DOMAIN {schema}.{DOMAIN} AS jsonb",
            "    CHECK (jsonb_typeof(VALUE) IN ('string', 'number'));",
        ]
    for t in tables:
        name = t["name"]
        rowid, key = rowid_column(t)
        lines = []
        for c in t["columns"]:
            pg_type = column_type(schema, name, c)
            line = f"    {c['name']} {pg_type}"
            line += " NOT NULL" if c["notnull"] else ""
            line += column_default(name, c, pg_type)
            line += " PRIMARY KEY" if c["name"] == key else ""
            note = by_column.get((name, c["name"]))
            lines.append((line, note))
        lines.append((f"    {rowid}", None))
        out.append("")
        out += above.get(name, [])
        out.append(f"CREATE TABLE {schema}.{name} (")
        for i, (line, note) in enumerate(lines):
            text = line + ("," if i + 1 < len(lines) else "")
            out.append(f"{text:<40}-- {note}" if note else text)
        out.append(");")
        if key:
            out.append(f"CREATE UNIQUE INDEX {name}_rowid ON {schema}.{name} (rowid);")
        for iname, unique, terms in t["indexes"]:
            out += above.get(iname, [])
            u = "UNIQUE " if unique else ""
            out.append(f"CREATE {u}INDEX {iname} ON {schema}.{name} ({', '.join(terms)});")
            # An index on rtrim(field) serves equality only; the prefix ranges that look up
            # price-embedded codes (field >= ? and field < ?) need the field itself.
            plain = [re.fullmatch(r"rtrim\((\w+)\)", term) for term in terms]
            if any(plain) and all(plain):
                fields = ", ".join(m.group(1) for m in plain)
                out.append(f"CREATE INDEX {iname}_range ON {schema}.{name} ({fields});")
    db.close()
    return "\n".join(out) + "\n"


def main(argv):
    check = argv[1:] == ["--check"]
    if argv[1:] and not check:
        print(__doc__, file=sys.stderr)
        return 2
    stale = []
    for source, schema in FILES:
        try:
            text = generate(source, schema)
        except RuleError as e:
            print(f"pg-schema: sql/{source}.sql: {e}", file=sys.stderr)
            return 1
        target = OUT / f"{source}.sql"
        if check:
            if not target.exists() or target.read_text() != text:
                stale.append(str(target.relative_to(ROOT)))
        else:
            OUT.mkdir(exist_ok=True)
            target.write_text(text)
    if stale:
        print("pg-schema: not what scripts/pg-schema.py writes from sql/: " + ", ".join(stale),
              file=sys.stderr)
        return 1
    if check:
        print("pg-schema: sql/postgres/ is what scripts/pg-schema.py writes from sql/")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
