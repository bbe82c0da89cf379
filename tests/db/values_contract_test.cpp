// What a statement writes and a source reads back, on either engine: integers to the 64-bit
// edges, real numbers bit for bit, texts and Null; the rows a statement changed; a unique key
// refused; a failed statement inside a savepoint; a read-only session.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "db_test_support.h"

namespace qor3::db::testing {
namespace {

using values::Value;

// Checks that values survive the trip into the database and back, and that change counts and
// errors are reported precisely. Values go in through statements or editable sources and are
// mostly read back through a fresh session, so that a value merely held by the writing session
// does not pass. The table misure serves the value and counting tests, while chiavi, with its
// primary key, serves the tests of refused writes, savepoints, read-only access and reopened
// sources.
constexpr const char* kMain = "C:\\kelvo\\dati.mdb";

class ValuesContractTest : public DbTest {
  protected:
    // misure has no declared key, so equal or Null values can be stored freely; the primary key of
    // chiavi exists to be violated.
    ValuesContractTest() {
        createDb(kMain,
                 "CREATE TABLE misure (n INTEGER, r REAL, t TEXT);"
                 "CREATE TABLE chiavi (codice INTEGER PRIMARY KEY, nome TEXT);");
    }
    // The row's fields read back through a source of a fresh session, in the order written.
    std::vector<Value> readBack(const char* field) {
        // Ordering by the row key returns the rows in the order of insertion, which lets the tests
        // compare result i with case i.
        return column(kMain, "select * from misure order by {rowkey}", field);
    }
};

// Compares the stored bits because == on doubles is looser: it takes 0.0 and -0.0 as equal, for
// example.
std::uint64_t bits(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

TEST_F(ValuesContractTest, IntegersToTheEdgesOf64BitsReadBackAndCompareExactly) {
    // The cases around 2^53 catch a trip through a double: 9007199254740993 would come back as
    // 9007199254740992. The first and last two catch overflow at the ends of the range.
    const std::int64_t cases[] = {std::numeric_limits<std::int64_t>::min(),
                                  std::numeric_limits<std::int64_t>::min() + 1,
                                  -1,
                                  0,
                                  1,
                                  std::int64_t{1} << 53,
                                  (std::int64_t{1} << 53) + 1,  // no double holds it
                                  std::numeric_limits<std::int64_t>::max() - 1,
                                  std::numeric_limits<std::int64_t>::max()};
    // Written by a statement and through a record source.
    for (bool throughSource : {false, true}) {
        SCOPED_TRACE(throughSource ? "record source" : "statement");
        // Each pass needs an empty table, or the size check and the count of 1 per value would
        // also meet the rows of the pass before.
        session_.execute(kMain, "DELETE FROM misure");
        Recordset rs = session_.openEditable(kMain, {.table = "misure"});
        for (std::int64_t n : cases) {
            if (!throughSource) {
                session_.execute(kMain, "INSERT INTO misure (n) VALUES (?)", {Value(n)});
                continue;
            }
            rs.addNew();
            rs.set("n", Value(n));
            rs.update();
        }
        const std::vector<Value> back = readBack("n");
        // Stops the test on a wrong number of rows, since the loop below indexes cases by the same
        // i.
        ASSERT_EQ(back.size(), std::size(cases));
        for (std::size_t i = 0; i < back.size(); ++i) {
            SCOPED_TRACE(cases[i]);
            // The kind is checked apart from the value, so that a number stored as a real is
            // reported as such.
            EXPECT_EQ(back[i].kind(), Value::Kind::Integer);
            EXPECT_EQ(back[i], Value(cases[i]));
            // Found by its own value.
            EXPECT_EQ(session_.queryValue(kMain, "select count(*) from misure where n = ?",
                                          {Value(cases[i])}),
                      Value(std::int64_t{1}));
        }
        EXPECT_EQ(session_.queryValue(kMain, "select max(n) from misure"),
                  Value(std::numeric_limits<std::int64_t>::max()));
        EXPECT_EQ(session_.queryValue(kMain, "select min(n) from misure"),
                  Value(std::numeric_limits<std::int64_t>::min()));
    }
}

TEST_F(ValuesContractTest, RealNumbersReadBackBitForBit) {
    // Covers a fraction with no exact binary form, the neighbour of 1.0 that differs in the last
    // bit, the ends of the range and the smallest subnormal. The literal 9007199254740993.0 is
    // already rounded to 9007199254740992 by the compiler, and 12.0 must stay a real although it
    // is whole.
    const double cases[] = {0.1,
                            1234567.89,
                            -2.5e-7,
                            1.0 / 3.0,
                            std::nextafter(1.0, 2.0),
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::lowest(),
                            std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::denorm_min(),
                            9007199254740993.0,
                            12.0};
    {
        Recordset rs = session_.openEditable(kMain, {.table = "misure"});
        for (double d : cases) {
            rs.addNew();
            rs.set("r", Value(d));
            rs.update();
        }
    }
    const std::vector<Value> back = readBack("r");
    ASSERT_EQ(back.size(), std::size(cases));
    for (std::size_t i = 0; i < back.size(); ++i) {
        SCOPED_TRACE(cases[i]);
        // An assertion and not an expectation, because real() is called on the value in the next
        // step.
        ASSERT_EQ(back[i].kind(), Value::Kind::Real);
        EXPECT_EQ(bits(back[i].real()), bits(cases[i]));
        // The bound number must also equal the stored one inside the engine, which would fail if
        // either were rounded on its way.
        EXPECT_EQ(session_.queryValue(kMain, "select count(*) from misure where r = ?",
                                      {Value(cases[i])}),
                  Value(std::int64_t{1}));
    }
}

TEST_F(ValuesContractTest, TextsAndNullReadBackAsWritten) {
    // The leading zeros of "0012" and the outer blanks would be lost by a conversion to a number
    // or by trimming. The quotes test that values are bound and not pasted into the statement.
    const Value cases[] = {Value(""),
                           Value(),
                           Value("perché 5€"),
                           Value("l'olio \"buono\""),
                           Value("  blanks around  "),
                           Value("0012"),
                           Value(std::string(3000, 'x'))};
    for (const Value& v : cases) session_.execute(kMain, "INSERT INTO misure (t) VALUES (?)", {v});
    const std::vector<Value> back = readBack("t");
    ASSERT_EQ(back.size(), std::size(cases));
    for (std::size_t i = 0; i < back.size(); ++i) {
        // Cuts the label, so that the text of 3000 characters does not flood a failure message.
        SCOPED_TRACE(cases[i].debugString().substr(0, 40));
        EXPECT_EQ(back[i], cases[i]);
    }
    // An empty text is no Null, and Null equals nothing but through {same}.
    EXPECT_EQ(session_.queryValue(kMain, "select count(*) from misure where t = ?", {Value("")}),
              Value(std::int64_t{1}));
    // One row does hold Null, yet = finds none. The {same} comparison below treats two Nulls as
    // equal and finds that single row.
    EXPECT_EQ(session_.queryValue(kMain, "select count(*) from misure where t = ?", {Value()}),
              Value(std::int64_t{0}));
    EXPECT_EQ(session_.queryValue(kMain, "select count(*) from misure where t {same} ?", {Value()}),
              Value(std::int64_t{1}));
}

TEST_F(ValuesContractTest, TotalChangesCountTheRowsEachStatementWrote) {
    EXPECT_EQ(session_.totalChanges(kMain), 0);  // nothing open yet
    session_.execute(kMain, "INSERT INTO misure (n) VALUES (?)", {Value(1)});
    // The count is cumulative, so everything below is measured from this point, with one row
    // already in the table.
    const std::int64_t start = session_.totalChanges(kMain);
    session_.execute(kMain, "INSERT INTO misure (n) VALUES (?), (?)", {Value(2), Value(3)});
    EXPECT_EQ(session_.totalChanges(kMain), start + 2);
    session_.execute(kMain, "UPDATE misure SET t = ? WHERE n >= ?", {Value("x"), Value(2)});
    // The rows with n 2 and 3 match, which adds 2 to the 2 rows inserted before.
    EXPECT_EQ(session_.totalChanges(kMain), start + 4);
    EXPECT_EQ(session_.queryValue(kMain, "select count(*) from misure"), Value(std::int64_t{3}));
    session_.execute(kMain, "UPDATE misure SET t = ? WHERE n > ?", {Value("y"), Value(99)});
    EXPECT_EQ(session_.totalChanges(kMain), start + 4);  // a read and an empty update write none
    {
        // Ordered by n, the source starts on the row with n = 1. One edited row and one added row
        // bring the total from 4 to 6.
        Recordset rs = session_.openEditable(kMain, {.table = "misure", .order = "n"});
        rs.edit();
        rs.set("t", "z");
        rs.update();
        rs.addNew();
        rs.set("n", 4);
        rs.update();
    }
    EXPECT_EQ(session_.totalChanges(kMain), start + 6);
    session_.execute(kMain, "DELETE FROM misure");
    // The table holds n = 1 to 4 by now, so the delete counts four rows: 6 + 4 = 10.
    EXPECT_EQ(session_.totalChanges(kMain), start + 10);
}

TEST_F(ValuesContractTest, AKeyTakenTwiceIsRefusedAsAConstraintAndWritesNothing) {
    session_.execute(kMain, "INSERT INTO chiavi (codice, nome) VALUES (?, ?)", {7, "a"});
    const DbError e = dbErrorOf([&] {
        session_.execute(kMain, "INSERT INTO chiavi (codice, nome) VALUES (?, ?)", {7, "b"});
    });
    EXPECT_EQ(e.kind(), ErrorKind::Constraint) << e.what();
    EXPECT_EQ(e.file(), kMain);
    EXPECT_NE(std::string(e.what()).find("INSERT INTO chiavi"), std::string::npos) << e.what();
    // The name is still a, so the refused insert neither replaced the row nor added another.
    EXPECT_EQ(column(kMain, "select * from chiavi", "nome"), std::vector<Value>{Value("a")});
}

// A failed statement inside a savepoint (a key taken, a table that is not there): rolling that
// level back leaves the outer transaction going on with its own work, and its commit writes it.
TEST_F(ValuesContractTest, AFailedStatementInASavepointLeavesTheTransactionGoingOn) {
    // (The kind of a statement naming no table is the engine's: left open here.)
    const std::pair<const char*, std::optional<ErrorKind>> failures[] = {
        {"INSERT INTO chiavi (codice, nome) VALUES (?, ?)", ErrorKind::Constraint},
        {"INSERT INTO nessuna (codice, nome) VALUES (?, ?)", std::nullopt},
    };
    for (const auto& [failing, kind] : failures) {
        SCOPED_TRACE(failing);
        // Each pass commits two rows, so the table is emptied before the outer transaction begins;
        // otherwise key 1 would clash at once.
        session_.execute(kMain, "DELETE FROM chiavi");
        Transaction outer(session_, kMain);
        session_.execute(kMain, "INSERT INTO chiavi (codice, nome) VALUES (?, ?)", {1, "kept"});
        // Begun inside the outer transaction, so this is a savepoint. Row 2 is inserted within it
        // to show that work done before the failure is undone too.
        session_.begin(kMain);
        session_.execute(kMain, "INSERT INTO chiavi (codice, nome) VALUES (?, ?)", {2, "undone"});
        // Raised by the statement, or (an engine that answers writes later) by the next
        // read of the connection.
        const DbError e = dbErrorOf([&, failing = failing] {
            // Key 1 is already taken by the row kept in the outer transaction, which makes the
            // first statement fail; the second fails for want of its table.
            session_.execute(kMain, failing, {1, "x"});
            session_.queryValue(kMain, "select count(*) from chiavi");
        });
        if (kind) {
            EXPECT_EQ(e.kind(), *kind) << e.what();
        }
        EXPECT_NE(std::string(e.what()).find(failing), std::string::npos) << e.what();
        // Ends only the inner level. The outer transaction must accept the next insert, which an
        // engine that marks the whole transaction as failed would refuse without this step.
        session_.rollback(kMain);
        EXPECT_TRUE(session_.inTransaction(kMain));
        session_.execute(kMain, "INSERT INTO chiavi (codice, nome) VALUES (?, ?)", {3, "after"});
        EXPECT_EQ(column(kMain, "select * from chiavi", "nome").size(), 0u);  // not yet written
        outer.commit();
        EXPECT_FALSE(session_.inTransaction(kMain));
        // Row 2 is missing because it went with the savepoint, while the rows written before and
        // after it were committed together.
        EXPECT_EQ(column(kMain, "select * from chiavi order by codice", "nome"),
                  (std::vector<Value>{Value("kept"), Value("after")}));
    }
}

TEST_F(ValuesContractTest, AReadOnlySessionReadsAndWritesNothing) {
    session_.execute(kMain, "INSERT INTO chiavi (codice, nome) VALUES (?, ?)", {1, "a"});
    std::unique_ptr<Session> reader = newSession(Access::ReadOnly);
    EXPECT_EQ(reader->queryValue(kMain, "select nome from chiavi where codice = ?", {1}),
              Value("a"));
    const DbError insert = dbErrorOf([&] {
        reader->execute(kMain, "INSERT INTO chiavi (codice, nome) VALUES (?, ?)", {2, "b"});
    });
    EXPECT_EQ(insert.kind(), ErrorKind::ReadOnly) << insert.what();
    // Opening, editing and setting a field are all accepted in a read-only session. The refusal
    // comes at update(), the step that writes.
    Recordset rs = reader->openEditable(kMain, {.table = "chiavi"});
    rs.edit();
    rs.set("nome", "changed");
    const DbError update = dbErrorOf([&] { rs.update(); });
    EXPECT_EQ(update.kind(), ErrorKind::ReadOnly) << update.what();
    EXPECT_EQ(column(kMain, "select * from chiavi", "nome"), std::vector<Value>{Value("a")});
}

// A source opened again after writes (its own and another session's) holds them.
TEST_F(ValuesContractTest, ASourceOpenedAgainAfterWritesHoldsThem) {
    session_.execute(kMain, "INSERT INTO chiavi (codice, nome) VALUES (?, ?)", {1, "a"});
    // The same source description is used for both openings, so rows remembered from the first one
    // would show up as a stale result.
    const EditableSource source{.table = "chiavi", .order = "codice"};
    Recordset rs = session_.openEditable(kMain, source);
    rs.edit();
    rs.set("nome", "own");
    rs.update();
    std::unique_ptr<Session> other = newSession();
    // Written after the first opening and by another session, so session_ can learn of it only by
    // reading the file again.
    other->execute(kMain, "INSERT INTO chiavi (codice, nome) VALUES (?, ?)", {2, "other"});
    rs = session_.openEditable(kMain, source);
    std::vector<Value> names;
    for (; !rs.eof(); rs.moveNext()) names.push_back(rs.field("nome"));
    EXPECT_EQ(names, (std::vector<Value>{Value("own"), Value("other")}));
}

}  // namespace
}  // namespace qor3::db::testing
