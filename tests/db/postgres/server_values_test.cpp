// Values through the layer and back, on a real server: what is stored is what was bound.
#include <cstdint>
#include <limits>

#include "db/postgres/pg_test_database.h"

namespace qor3::db::pg::testing {
namespace {

// Table t has one column for each type under test. A case fills only its id and one column, and
// the rest stay NULL.
class ValuesTest : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped()) return;
        c_ = connect();
        c_->exec(
            "CREATE TABLE t (id bigint PRIMARY KEY, n bigint, x double precision, "
            "s text COLLATE \"C\", b bytea, f boolean, d numeric)",
            at);
    }
    std::unique_ptr<Connection> c_;
};

TEST_F(ValuesTest, AValueReadsBackAsItWasBoundAndTheServerHoldsIt) {
    // `in` and `out` differ where the column decides the kind: the integer 3 stored in x reads
    // back as the real 3.0, and the real 12.0 stored in n as the integer 12.
    struct Case {
        const char* column;
        Value in;
        Value out;
        const char* serverSees;  // true on the stored row, evaluated by the server
    };
    const std::string nuls(13, '\0');
    // The length is given because a plain C string would end at the first NUL. The seven bytes are
    // 31 32 00 00 61 62 00, which the case below spells out in hex for the server.
    const std::string mixed("12\0\0ab\0", 7);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through one would
    // show. The accented text is 10 bytes but 7 characters, so length(s) = 7 shows that the server
    // read it as UTF-8.
    const Case cases[] = {
        {"x", Value(1234567.89), Value(1234567.89), "x = 1234567.89::float8"},
        {"x", Value(0.1), Value(0.1), "x = 0.1::float8"},
        {"x", Value(1e300), Value(1e300), "x = 1e300::float8"},
        {"x", Value(std::int64_t{3}), Value(3.0), "x = 3"},
        {"n", Value(std::int64_t{9007199254740993}), Value(std::int64_t{9007199254740993}),
         "n = 9007199254740993"},
        {"n", Value(std::numeric_limits<std::int64_t>::max()),
         Value(std::numeric_limits<std::int64_t>::max()), "n = 9223372036854775807"},
        {"n", Value(std::numeric_limits<std::int64_t>::min()),
         Value(std::numeric_limits<std::int64_t>::min()), "n = -9223372036854775808"},
        {"n", Value(12.0), Value(std::int64_t{12}), "n = 12"},
        {"s", Value("caff\xc3\xa8 \xe2\x82\xac"), Value("caff\xc3\xa8 \xe2\x82\xac"),
         "length(s) = 7"},
        {"s", Value(""), Value(""), "s = ''"},
        {"b", Value(nuls), Value(nuls), "length(b) = 13 AND get_byte(b, 12) = 0"},
        {"b", Value(mixed), Value(mixed), "b = '\\x31320000616200'::bytea"},
        {"b", Value("8001234567890"), Value("8001234567890"), "b = '8001234567890'::bytea"},
        {"f", Value(std::int64_t{1}), Value(std::int64_t{1}), "f"},
        {"d", Value(1234567.89), Value(1234567.89), "d = 1234567.89"},
        {"n", Value(), Value(), "n IS NULL"},
        {"b", Value(), Value(), "b IS NULL"},
    };
    std::int64_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " = " + c.in.debugString());
        ++id;
        const std::string col = c.column;
        // The column's name is joined into the text because a parameter can stand for a value
        // only, not for a name.
        run(*c_, "INSERT INTO t (id, " + col + ") VALUES (?, ?)", {Value(id), c.in});
        EXPECT_EQ(run(*c_, "SELECT " + col + " FROM t WHERE id = ?", {Value(id)}), c.out);
        // Reading back through the layer alone would miss an encoding error that decoding undoes.
        // Here the server judges the stored row itself, over a separate connection, and "t" is its
        // text for true.
        EXPECT_EQ(stored("SELECT " + std::string(c.serverSees) +
                         " FROM t WHERE id = " + std::to_string(id)),
                  "t");
    }
}

TEST_F(ValuesTest, ACodeWithNulCharactersIsFoundByItsBytes) {
    // 5 + 3 + 5 bytes make 13, the same length as the all-NUL value in row 2. A comparison that
    // stopped at the first NUL would take both for empty and could not tell the rows apart.
    const std::string code = std::string(5, '\0') + "123" + std::string(5, '\0');
    run(*c_, "INSERT INTO t (id, b) VALUES (1, ?), (2, ?)",
        {Value(code), Value(std::string(13, '\0'))});
    EXPECT_EQ(run(*c_, "SELECT id FROM t WHERE b = ?", {Value(code)}), Value(std::int64_t{1}));
}

TEST_F(ValuesTest, AFieldOfADomainTakesTheFormOfTheTypeItIsMadeOver) {
    // barcode is a domain over a domain, so its base type bytea lies two steps down.
    c_->exec(
        "CREATE DOMAIN code AS bytea; CREATE DOMAIN barcode AS code; "
        "CREATE DOMAIN whole AS bigint; CREATE TABLE u (id bigint, c barcode, w whole)",
        at);
    const std::string nuls(13, '\0');
    run(*c_, "INSERT INTO u (id, c, w) VALUES (1, ?, ?)", {Value(nuls), Value(12.0)});
    EXPECT_EQ(run(*c_, "SELECT c FROM u WHERE c = ?", {Value(nuls)}), Value(nuls));
    EXPECT_EQ(run(*c_, "SELECT w FROM u"), Value(std::int64_t{12}));
    // The 2.5 is refused as it would be for a plain bigint, where 12.0 above went in as 12.
    EXPECT_EQ(
        dbErrorOf([&] { run(*c_, "INSERT INTO u (id, w) VALUES (2, ?)", {Value(2.5)}); }).kind(),
        ErrorKind::RefusedValue);
}

TEST_F(ValuesTest, AValueItsFieldCannotTakeIsRefusedAndNothingIsWritten) {
    struct Case {
        const char* column;
        Value v;
    };
    const Case cases[] = {
        {"n", Value(12.5)},  // an assignment to a bigint would round it silently
        {"n", Value("12.5")},
        {"n", Value("abc")},
        {"x", Value("abc")},
        {"s", Value(std::string(13, '\0'))},  // a text column cannot hold NUL: not truncated
        {"s", Value(std::string("AB\0CD", 5))},
    };
    // The cases can all use id 1 because none of them leaves a row behind; the count, read on
    // another connection, checks that after each one.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " = " + c.v.debugString());
        DbError e = dbErrorOf([&] {
            run(*c_, "INSERT INTO t (id, " + std::string(c.column) + ") VALUES (1, ?)", {c.v});
        });
        EXPECT_EQ(e.kind(), ErrorKind::RefusedValue) << e.what();
        EXPECT_EQ(stored("SELECT count(*) FROM t"), "0");
    }
}

TEST_F(ValuesTest, AWholeRealComparedWithABigintColumnUsesItsIndex) {
    // A parameter typed double precision would compare n::float8 and could use no index.
    c_->exec("CREATE INDEX t_n ON t (n); SET enable_seqscan = off", at);
    // For a table of one row the planner would choose a sequential scan anyway. With that
    // discouraged, a plan without an index means that the condition could not use it.
    run(*c_, "INSERT INTO t (id, n) VALUES (1, 12)");
    EXPECT_EQ(run(*c_, "SELECT id FROM t WHERE n = ?", {Value(12.0)}), Value(std::int64_t{1}));
    const Origin where{"test", "backoffice", ""};
    Params p{Value(12.0)};
    // EXPLAIN yields its plan as rows of one text field each, so they are joined before the search
    // for "Index".
    StatementUse plan(c_->statement("EXPLAIN SELECT id FROM t WHERE n = ?", where), {&p}, where);
    std::string text;
    while (plan.step()) text += plan.column(0).text() + "\n";
    EXPECT_NE(text.find("Index"), std::string::npos) << text;
}

TEST_F(ValuesTest, AMarkInsideAQuotedLiteralOrCommentIsNoParameter) {
    const Origin where{"test", "backoffice", ""};
    // Six marks stand in this text: two in literals, two as the quoted name of a column, one in
    // the comment and one real parameter. The doubled quote in 'it''s ?' must not end the literal
    // early.
    Statement& s = c_->statement(
        "SELECT '?' AS a, ? AS b, 'it''s ?' AS c, \"?\" FROM (SELECT 1 AS \"?\") q -- ?\n", where);
    EXPECT_EQ(s.parameterCount(), 1);
    Params p{Value("x")};
    StatementUse q(s, {&p}, where);
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.column(0), Value("?"));
    EXPECT_EQ(q.column(1), Value("x"));
    EXPECT_EQ(q.column(2), Value("it's ?"));
    // The quoted name reaches the server unchanged and picks the subquery's column, whose value is
    // 1.
    EXPECT_EQ(q.column(3), Value(std::int64_t{1}));
    EXPECT_EQ(s.columnName(1), "b");
}

TEST_F(ValuesTest, ChangesCountTheRowsAStatementWrote) {
    run(*c_, "INSERT INTO t (id, n) VALUES (1, 1), (2, 1), (3, 2)");
    EXPECT_EQ(c_->changes(), 3);
    const Origin where{"test", "backoffice", ""};
    Params p{Value(std::int64_t{1})};
    StatementUse u(c_->statement("UPDATE t SET n = n + 10 WHERE n = ?", where), {&p}, where);
    // The statement is run to its end before its changes are asked for. Rows 1 and 2 have n = 1,
    // so 2 are written.
    u.finish();
    EXPECT_EQ(u.changes(), 2);
    run(*c_, "SELECT id FROM t");
    EXPECT_EQ(c_->changes(), 0) << "a read writes nothing";
    // The total adds 3 inserted and 2 updated rows; the SELECT sets changes() to 0 but leaves the
    // total alone.
    EXPECT_EQ(c_->totalChanges(), 5);
}

}  // namespace
}  // namespace qor3::db::pg::testing
