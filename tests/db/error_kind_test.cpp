// The kind of a database failure: from the engine's result code where the engine refuses,
// from the layer's own check where the layer does. Callers decide on the kind, so it must
// not follow the operation or the message.

#include <sqlite3.h>

#include <functional>
#include <string>

#include "db/sqlite/result_codes.h"
#include "db_test_support.h"

namespace qor3::db::testing {
namespace {

using sqlite::engineKind;
using sqlite::engineReason;
using sqlite::raiseEngine;
using values::Value;

// Checks which ErrorKind a failure carries, at three levels. The first test feeds SQLite result
// codes straight to the mapping functions and needs no database. The other two use a fixture with
// one table and one row: one provokes refusals by the engine, the other mostly refusals by the
// recordset and session code. Each is a table of named cases whose lambdas fail on purpose;
// dbErrorOf catches the error, and the loop compares its kind with the expected one.
constexpr const char* kDb = "C:\\kelvo\\dati.mdb";

TEST(EngineErrorKind, EachResultCodeFamilyHasItsKind) {
    struct Case {
        int code;
        ErrorKind kind;
    };
    // An extended code carries its primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and
    // 517 & 0xff is 5, SQLITE_BUSY. The family decides, not the name: SQLITE_READONLY_CANTLOCK
    // stays ReadOnly and SQLITE_IOERR_LOCK stays Io. SQLITE_LOCKED, a conflict within one
    // connection or a shared cache, is Busy and not Locked.
    const Case cases[] = {
        {SQLITE_BUSY, ErrorKind::Locked},
        {SQLITE_BUSY_SNAPSHOT, ErrorKind::Locked},
        {SQLITE_BUSY_TIMEOUT, ErrorKind::Locked},
        {SQLITE_LOCKED, ErrorKind::Busy},
        {SQLITE_LOCKED_SHAREDCACHE, ErrorKind::Busy},
        {SQLITE_READONLY, ErrorKind::ReadOnly},
        {SQLITE_READONLY_DBMOVED, ErrorKind::ReadOnly},
        {SQLITE_READONLY_CANTLOCK, ErrorKind::ReadOnly},
        {SQLITE_FULL, ErrorKind::Full},
        {SQLITE_IOERR, ErrorKind::Io},
        {SQLITE_IOERR_READ, ErrorKind::Io},
        {SQLITE_IOERR_SHORT_READ, ErrorKind::Io},
        {SQLITE_IOERR_WRITE, ErrorKind::Io},
        {SQLITE_IOERR_FSYNC, ErrorKind::Io},
        {SQLITE_IOERR_LOCK, ErrorKind::Io},
        {SQLITE_CANTOPEN, ErrorKind::Io},
        {SQLITE_CANTOPEN_ISDIR, ErrorKind::Io},
        {SQLITE_CONSTRAINT, ErrorKind::Constraint},
        {SQLITE_CONSTRAINT_UNIQUE, ErrorKind::Constraint},
        {SQLITE_CONSTRAINT_PRIMARYKEY, ErrorKind::Constraint},
        {SQLITE_CONSTRAINT_NOTNULL, ErrorKind::Constraint},
        {SQLITE_CONSTRAINT_CHECK, ErrorKind::Constraint},
        {SQLITE_ERROR, ErrorKind::Engine},
        {SQLITE_MISMATCH, ErrorKind::Engine},
        {SQLITE_CORRUPT, ErrorKind::Engine},
        {SQLITE_CORRUPT_INDEX, ErrorKind::Engine},
        {SQLITE_NOTADB, ErrorKind::Engine},
        {SQLITE_NOMEM, ErrorKind::Engine},
        {SQLITE_PERM, ErrorKind::Engine},
        {SQLITE_SCHEMA, ErrorKind::Engine},
        {SQLITE_NOTFOUND, ErrorKind::Engine},  // an unknown file-control opcode, not a file
        {SQLITE_PROTOCOL, ErrorKind::Engine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(engineReason(c.code));
        EXPECT_EQ(engineKind(c.code), c.kind);
        // Raised as the engine reports it: the kind set, the message as before.
        const DbError e = dbErrorOf([&] {
            raiseEngine(Origin{"cannot update record", kDb, "codean"}, c.code, "engine says no");
        });
        EXPECT_EQ(e.kind(), c.kind);
        // Busy does not count as locked, although both kinds come from contention.
        EXPECT_EQ(e.locked(), c.kind == ErrorKind::Locked);
        // Locked alone gets a sentence of its own, with the engine's message kept in brackets; for
        // the other kinds the message passes through unchanged.
        EXPECT_EQ(e.detail(), c.kind == ErrorKind::Locked
                                  ? "the database is locked by another program (engine says no)"
                                  : "engine says no");
        EXPECT_EQ(e.reason(), engineReason(c.code));
    }
}

class ErrorKindTest : public DbTest {
  protected:
    ErrorKindTest() {
        // The one row supplies the key for the duplicate case and the codare 30 that the refused
        // DELETE aims at.
        createDb(kDb, R"(
CREATE TABLE codean (eanare TEXT PRIMARY KEY, codare INTEGER NOT NULL, desart TEXT);
INSERT INTO codean VALUES ('8001234567890', 30, 'olio');
)");
    }
};

TEST_F(ErrorKindTest, TheEnginesRefusalsCarryTheKindOfTheirCode) {
    // Declared before the cases because a lambda holds it by reference. It opens the same file as
    // session_, so the DELETE can fail only for the access mode.
    std::unique_ptr<Session> readOnly = newSession(Access::ReadOnly);
    struct Case {
        const char* name;
        std::function<void()> fail;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"duplicate key",
         [&] {
             // The other two values are acceptable, so the repeated eanare is the only ground for
             // refusal.
             session_.execute(kDb, "INSERT INTO codean VALUES (?, ?, ?)",
                              {"8001234567890", 1, "x"});
         },
         ErrorKind::Constraint},
        {"null in a NOT NULL column",
         [&] { session_.execute(kDb, "INSERT INTO codean VALUES (?, NULL, NULL)", {"1"}); },
         ErrorKind::Constraint},
        {"write on a read-only session",
         [&] { readOnly->execute(kDb, "DELETE FROM codean WHERE codare = ?", {30}); },
         ErrorKind::ReadOnly},
        {"not valid SQL", [&] { session_.open(kDb, "select * fro codean"); }, ErrorKind::Engine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DbError e = dbErrorOf(c.fail);
        EXPECT_EQ(e.kind(), c.kind) << e.what();
    }
    // The original row is still alone: neither refused INSERT left anything behind and the DELETE
    // removed nothing.
    EXPECT_EQ(session_.queryValue(kDb, "select count(*) from codean"), Value(1));
}

// One operation ("cannot assign field") fails in four ways; only the value the field cannot
// take is a refused value.
TEST_F(ErrorKindTest, TheLayersOwnChecksCarryTheirKind) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* operation;
        ErrorKind kind;
    };
    // These two recordsets are shared by several cases, so the order of the table matters: the
    // edit state left by one case is what the next one meets.
    Recordset editable = session_.openEditable(kDb, {.table = "codean", .text = "codean"});
    Recordset query = session_.open(kDb, "select * from codean ");
    const Case cases[] = {
        {"a text that is no number",
         [&] {
             // The refused value leaves this edit open, and the following case calls edit() again
             // on top of it.
             editable.edit();
             editable.set("codare", "abc");
         },
         "cannot assign field", ErrorKind::RefusedValue},
        {"an unknown field",
         [&] {
             editable.edit();
             editable.set("codarex", 1);
         },
         "cannot assign field", ErrorKind::NotFound},
        {"no edit in progress",
         [&] {
             // Ends the edit the two cases above left open. The value 1 would suit codare, so what
             // is refused is assigning outside an edit.
             editable.cancelUpdate();
             editable.set("codare", 1);
         },
         "cannot assign field", ErrorKind::Engine},
        {"a read-only source", [&] { query.set("codare", 1); }, "cannot assign field",
         ErrorKind::ReadOnly},
        {"a field the query lacks", [&] { (void)query.field("codarex"); }, "cannot read field",
         ErrorKind::NotFound},
        {"a field the row lacks",
         [&] { (void)session_.queryOne(kDb, "select codare from codean")->field("desart"); },
         "cannot read field", ErrorKind::NotFound},
        {"a missing table",
         [&] { session_.openEditable(kDb, {.table = "nothere", .text = "nothere"}); },
         "cannot open record source", ErrorKind::NotFound},
        {"a missing file", [&] { session_.open("C:\\kelvo\\missing.mdb", "codean"); },
         "cannot open record source", ErrorKind::NotFound},
        {"a file that is no database",
         [&] {
             // The file exists, so the failure must not read as NotFound; its content is what
             // SQLite cannot use.
             writeFile("C:\\kelvo\\notes.mdb", "just some notes\n");
             session_.open("C:\\kelvo\\notes.mdb", "codean");
         },
         "cannot open record source", ErrorKind::Engine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DbError e = dbErrorOf(c.fail);
        EXPECT_EQ(e.operation(), c.operation);
        EXPECT_EQ(e.kind(), c.kind) << e.what();
        // None of these failures comes from another program holding the file, so a caller that
        // waits on locked() must not wait here.
        EXPECT_FALSE(e.locked());
    }
}

}  // namespace
}  // namespace qor3::db::testing
