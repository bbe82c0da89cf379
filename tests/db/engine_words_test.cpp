// The session's words for what engines spell differently ({rowkey}, {same}, {is_text(x)},
// {is_integer(x)}, {in_day(x)}) and its catalogue, through the session on its SQLite engine: a text
// with the words runs and is named as the text the engine spells.

#include <string>
#include <vector>

#include "db_test_support.h"

namespace qor3::db::testing {
namespace {

using values::Value;

// Sends statements with braced words through a session and checks both the text it makes of them
// and the value they yield. GoogleTest builds the fixture anew for each test, so a test may write
// to its database without disturbing another. Rows go in out of key order and with mixed storage
// types, so a wrongly spelt word can show in the result too. Failing statements, editable sources,
// a reused string buffer and the column catalogue are covered as well.
constexpr const char* kMain = "C:\\kelvo\\dati.mdb";

class EngineWordsTest : public DbTest {
  protected:
    EngineWordsTest() {
        // numero is an INTEGER PRIMARY KEY and so is the rowid itself: by row key casse reads 3,
        // 5, 7, not in insertion order. codali has no declared type, so SQLite keeps '22' as text
        // and 22 as an integer; those rows get rowids 1 to 4 as inserted.
        createDb(kMain,
                 "CREATE TABLE casse (numero INTEGER PRIMARY KEY, percorsoint TEXT, datauap);"
                 "CREATE TABLE aliquote (codali, perce REAL);"
                 "INSERT INTO casse VALUES (7, 'B', NULL), (3, 'A', 'x'), (5, 'C', NULL);"
                 "INSERT INTO aliquote VALUES ('22', 22), (22, 4), ('10', 10), (10, 1);");
    }
};

TEST_F(EngineWordsTest, EachWordReadsAsTheEnginesOwnSpelling) {
    struct Case {
        const char* words;
        const char* spelt;
        Params params;
        Value first;
    };
    // With a null bound, {same} counts rows 7 and 5, where = would count none. {is_text} keeps
    // rowids 1 and 3, whose REAL perce prints as 22.0 and 10.0. {in_day} is one word but takes two
    // parameters, start included and end excluded: 'x' lies between 'w' and 'y', and the NULLs
    // drop out.
    const std::vector<Case> cases = {
        {"select numero from casse order by {rowkey} desc limit 1",
         "select numero from casse order by rowid desc limit 1",
         {},
         Value(7)},
        {"select count(*) from casse where datauap {same} ?",
         "select count(*) from casse where datauap IS ?",
         {Value()},
         Value(2)},
        {"select count(*) from casse where datauap {same} ?",
         "select count(*) from casse where datauap IS ?",
         {Value("x")},
         Value(1)},
        {"select count(*) from casse where datauap {differs} ?",
         "select count(*) from casse where datauap IS NOT ?",
         {Value("x")},
         Value(2)},
        {"select group_concat(perce) from (select perce from aliquote where {is_text(codali)} "
         "order by {rowkey})",
         "select group_concat(perce) from (select perce from aliquote where typeof(codali) = "
         "'text' order by rowid)",
         {},
         Value("22.0,10.0")},
        {"select count(*) from aliquote where {is_integer(codali)}",
         "select count(*) from aliquote where typeof(codali) = 'integer'",
         {},
         Value(2)},
        {"select count(*) from casse where {in_day(datauap)}",
         "select count(*) from casse where datauap >= ? and datauap < ?",
         {Value("w"), Value("y")},
         Value(1)},
        // A word no engine knows stays as written.
        {"select '{nothing}' from casse limit 1",
         "select '{nothing}' from casse limit 1",
         {},
         Value("{nothing}")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(session_.sqlText(c.words), c.spelt);
        EXPECT_EQ(session_.queryValue(kMain, c.words, c.params), c.first);
    }
}

TEST_F(EngineWordsTest, AFailingTextIsNamedAsTheEngineSpeltIt) {
    const DbError query = dbErrorOf([&] {
        // The fixture makes no table nessuna, so SQLite refuses this statement while preparing it.
        session_.queryOne(kMain, "select * from nessuna where x {same} ? order by {rowkey}");
    });
    EXPECT_EQ(query.source(), "select * from nessuna where x IS ? order by rowid");
    // The file is missing here, yet the source must already be in the engine's spelling.
    const DbError open =
        dbErrorOf([&] { session_.open("C:\\kelvo\\manca.mdb", "select {rowkey} from casse"); });
    EXPECT_EQ(open.source(), "select rowid from casse");
    EXPECT_EQ(open.kind(), ErrorKind::NotFound);
}

TEST_F(EngineWordsTest, TheRowKeyIsTheKeyOfARecordAndWritesThatRow) {
    Recordset rs = session_.openEditable(kMain, {.table = "casse", .criterion = "percorsoint = ?"},
                                         {Value("C")});
    ASSERT_FALSE(rs.eof());
    const std::int64_t key = rs.rowKey();
    EXPECT_EQ(session_.queryValue(kMain, "select {rowkey} from casse where percorsoint = 'C'"),
              Value(key));
    // The row with 'C' has numero 5, so key is 5. Its datauap is still NULL, and the null-matching
    // {same} lets the update find it; with = nothing would change and the next check would fail.
    session_.execute(kMain, "update casse set datauap = ? where {rowkey} = ? and datauap {same} ?",
                     {Value("y"), Value(key), Value()});
    EXPECT_EQ(session_.queryValue(kMain, "select datauap from casse where numero = 5"), Value("y"));
    // An editable source's criterion and order take the words too.
    Recordset texts = session_.openEditable(
        kMain, {.table = "aliquote", .criterion = "{is_text(codali)}", .order = "{rowkey} desc"});
    ASSERT_FALSE(texts.eof());
    // The text codes sit at rowids 1 ('22') and 3 ('10'), so the descending order puts '10' first.
    EXPECT_EQ(texts.field("codali"), Value("10"));
}

// Texts are spelt once and kept by address: a text built again at the address of an earlier
// one still runs what it says.
TEST_F(EngineWordsTest, ATextReusedAtOneAddressRunsWhatItSays) {
    std::string sql;
    // Room for both texts, so that the second assignment does not reallocate and move the buffer.
    sql.reserve(128);
    const char* const at = sql.data();
    sql = "select numero from casse order by {rowkey} limit 1";
    EXPECT_EQ(session_.queryValue(kMain, sql), Value(3));
    sql = "select numero from casse order by {rowkey} desc limit 1";
    // Without the same address the rest would prove nothing about reuse. A lookup by address alone
    // would run the ascending text again and give 3 instead of 7.
    ASSERT_EQ(sql.data(), at);
    EXPECT_EQ(session_.queryValue(kMain, sql), Value(7));
    EXPECT_EQ(session_.sqlText(sql), "select numero from casse order by rowid desc limit 1");
}

TEST_F(EngineWordsTest, TheCatalogueGivesATablesColumnsInOrder) {
    // The table was created as casse: its name is matched without regard to case.
    const std::vector<Column> casse = session_.columns(kMain, "CASSE");
    ASSERT_EQ(casse.size(), 3u);
    EXPECT_EQ(casse[0].name, "numero");
    EXPECT_EQ(casse[0].declaredType, "INTEGER");
    EXPECT_TRUE(casse[0].numeric);
    EXPECT_EQ(casse[0].primaryKey, 1);
    // The name ends in "int" but the declared type is TEXT; numeric must follow the type.
    EXPECT_EQ(casse[1].name, "percorsoint");
    EXPECT_FALSE(casse[1].numeric);
    EXPECT_EQ(casse[1].primaryKey, 0);
    EXPECT_EQ(casse[2].declaredType, "");
    EXPECT_FALSE(casse[2].numeric);
    EXPECT_TRUE(session_.columns(kMain, "nessuna").empty());
    // A table made by a script is seen at once.
    session_.execute(kMain, "CREATE TABLE nessuna (a REAL)");
    // The empty answer given for nessuna a moment ago must not be remembered.
    ASSERT_EQ(session_.columns(kMain, "nessuna").size(), 1u);
    EXPECT_TRUE(session_.columns(kMain, "nessuna")[0].numeric);
}

}  // namespace
}  // namespace qor3::db::testing
