#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/context.h"
#include "app/register_chain.h"
#include "db/db_error.h"
#include "fixtures/fault_vfs.h"
#include "fixtures/log_lines.h"
#include "fixtures/test_context.h"
#include "values/value.h"

namespace qor3 {
namespace {

using testing::Row;
using testing::TempStore;
using testing::TestContext;
using values::Value;

// customerStageRuns counts this text in the log, so it has to match the line the customer stage
// writes letter for letter. If the two differ, the count stays 0.
constexpr const char* kCustomerStageLine = "Aggiorno Clienti alla casse";
// Has to agree with the date set in the constructor of Store, because the tests compare it with
// datreg and datagg.
constexpr const char* kToday = "2025-03-10";  // the day of the fake clock

// One register (127.0.0.1) on the standard store, its article loader present.
struct Store {
    // `vfs`: the SQLite VFS the chain's session opens its files through (empty: the default).
    explicit Store(const std::string& vfs = {}) : t(1, true, vfs) {
        t.store.writeFile("C:\\kelvo\\qor_art.exe", "");
        t.clock.t = {2025, 3, 10, 9, 15, 2};
    }

    // Without further arguments the row is a waiting one, flagagg being "A". A test that wants a
    // row already taken passes "T".
    void addRegisterRow(const std::string& ean, const Value& desart, const Value& przpub,
                        const Value& ivart = 4, const Value& codrep = 1, const Value& tipart = "0",
                        const char* flagagg = "A") {
        t.store.insert(reg, "codean",
                       {{"eanare", ean},
                        {"desart", desart},
                        {"przpub", przpub},
                        {"ivart", ivart},
                        {"codrep", codrep},
                        {"tipart", tipart},
                        {"flagagg", flagagg}});
    }
    // The code is put in after the extra columns, so it wins if extra names codart as well.
    // Columns not given are left to the DDL.
    void addArticle(int codart, Row extra = {}) {
        extra["codart"] = codart;
        t.store.insert(TestContext::kMain, "listi01", extra);
    }
    // aggi decides whether a register may change the row: with "A" the stage refreshes it, with
    // another value or NULL it leaves the row alone.
    void addBarcode(const std::string& ean, int codare, const Value& aggi, Row extra = {}) {
        extra["eanare"] = ean;
        extra["codare"] = codare;
        extra["aggi"] = aggi;
        t.store.insert(TestContext::kMain, "codean", extra);
    }

    std::vector<Row> articles() {
        return t.store.query(TestContext::kMain, "select * from listi01 order by codart");
    }
    std::vector<Row> barcodes() {
        return t.store.query(TestContext::kMain, "select * from codean order by {rowkey}");
    }
    std::vector<std::string> registerFlags() {
        std::vector<std::string> flags;
        for (auto& r : t.store.query(reg, "select flagagg from codean order by {rowkey}"))
            flags.push_back(r.at("flagagg").toText());
        return flags;
    }

    // Starts the complete chain and not just the article stage. That is why the tests can check
    // the hand-off to the customer stage, and why a failure in a later stage can show up here.
    void run() { runRegisterChain(ctx, one); }
    int customerStageRuns() { return testing::countLine(t.logText(), kCustomerStageLine); }
    // The counted text contains register number 1, so error lines about anything else do not
    // count.
    int errorLines() { return testing::countLinesWith(t.logText(), "- ERRORE cassa 1: "); }
    int loaderStarts() { return t.launcher.count("qor_art.exe"); }
    // The register number itself is the index, so a single register needs two entries, 0 and 1.
    // at() throws if the vector is shorter.
    bool processed() { return ctx.run.registerWorked.at(1); }

    // Members are initialised in the order of declaration: t must come before ctx, which refers to
    // the context that t owns.
    TestContext t{1};
    Context& ctx = *t.ctx;
    const std::string reg = TempStore::registerPath(1);
    const std::int16_t one = 1;
};

// Inheriting from Store lets the tests use its helpers without a prefix. Tests that go through a
// table of cases use plain TEST and make a Store for each case, so that no case sees the rows of
// the one before.
class ArticleStageTest : public ::testing::Test, protected Store {};

// Accepts an integer or a real of the same value, but not a numeric text such as "501". A failed
// ASSERT leaves only this helper, so the calling test goes on.
void expectNumber(const Value& v, double x) {
    ASSERT_TRUE(v.isNumber()) << v.debugString();
    EXPECT_DOUBLE_EQ(v.toDouble(), x);
}

// A text of n characters of which every fifth takes two bytes, so that a cut counting bytes
// shows.
std::string accented(int n) {
    // accented(60) has 60 characters in 72 bytes, 12 of them being two bytes long. The pattern
    // always starts at "a", so accented(50) is exactly what remains of accented(60) after a cut to
    // 50 characters.
    const char* letters[] = {"a", "b", "c", "d", "\xC3\xA8"};
    std::string s;
    for (int k = 0; k < n; ++k) s += letters[k % 5];
    return s;
}

// --- creating articles ---------------------------------------------------------------------

TEST_F(ArticleStageTest, NewBarcodesGetConsecutiveCodesInWalkOrderAndOneLoaderStart) {
    // Codes 12 and 500 leave a gap on purpose: new codes continue after the highest, from 501, and
    // do not fill up from 13. The barcodes are out of numerical order, so codes given in barcode
    // order would be noticed.
    addArticle(12);
    addArticle(500);
    const std::vector<std::string> eans = {"8000000000031", "8000000000017", "8000000000024"};
    for (const auto& e : eans) addRegisterRow(e, "ART " + e, 1.5);

    run();

    const auto a = articles();
    ASSERT_EQ(a.size(), 5u);
    const auto b = barcodes();
    ASSERT_EQ(b.size(), 3u);
    // articles() is sorted by code, so 12 and 500 take the places 0 and 1 and the new ones start
    // at place 2. The first barcode of the walk, ending in 31, gets 501 and the last gets 503.
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(eans[k]);
        const int code = 501 + static_cast<int>(k);
        expectNumber(a[2 + k].at("codart"), code);
        EXPECT_EQ(a[2 + k].at("desart"), Value("ART " + eans[k]));
        EXPECT_EQ(b[k].at("eanare"), Value(eans[k]));
        expectNumber(b[k].at("codare"), code);
    }
    EXPECT_EQ(registerFlags(), (std::vector<std::string>{"T", "T", "T"}));
    // Three new articles lead to one start of the loader for the register, not to one start per
    // row.
    EXPECT_EQ(loaderStarts(), 1);
    EXPECT_TRUE(processed());
    EXPECT_EQ(ctx.run.status[1].barcodesToday, 3);
    EXPECT_EQ(customerStageRuns(), 1);
}

TEST_F(ArticleStageTest, FirstArticleOfAnEmptyPriceListGetsCodeOne) {
    // With listi01 empty there is no highest code to count on from, and numbering must begin at 1.
    addRegisterRow("8000000000017", "FIRST", 1.0);

    run();

    const auto a = articles();
    ASSERT_EQ(a.size(), 1u);
    expectNumber(a[0].at("codart"), 1);
    const auto b = barcodes();
    ASSERT_EQ(b.size(), 1u);
    expectNumber(b[0].at("codare"), 1);
}

TEST_F(ArticleStageTest, NewArticleAndBarcodeRowHoldTheRegisterValues) {
    const std::string desc = accented(60);
    addArticle(500);
    addRegisterRow("8000000000017", desc, 2.5, /*ivart*/ 10, /*codrep*/ 2, /*tipart*/ "P");

    run();

    const auto a = articles();
    ASSERT_EQ(a.size(), 2u);
    Row art = a[1];
    struct Col {
        const char* name;
        Value expected;  // a number means: stored as a number
    };
    const std::vector<Col> articleCols = {
        {"codart", 501},
        {"desart", accented(50)},
        {"descas", accented(20)},
        {"umart", "PZ"},
        {"przpub", 2.5},
        {"ivart", 10},
        {"codrep", 2},
        {"imbart", 1},
        {"fl1art", "0"},
        {"fl2art", Value()},
        {"dessot", "."},
        {"tipart", "1"},
        {"flag_peso", "P"},
        {"annoco", 2025},
        {"datreg", kToday},
        {"datagg", kToday},
        {"qinv", 0},
        {"qacq", 0},
        {"qres", 0},
        {"qven", 0},
        {"qgia", 0},
        {"valgia", 0},
        {"cosmp", 0},
        {"cofart", 0},
        {"colli", 0},
        {"scosal", 0},
        {"numpro", 0},
        {"qultven", 0},
        {"dultven", Value()},
        {"codafo", Value()},
        {"desrep", "."},
        {"quaco", 1},
        {"codgru", 1},
        {"stapro", ""},
        {"umquaco", "PZ"},
        {"datasca", Value()},
    };
    for (const auto& c : articleCols) {
        SCOPED_TRACE(std::string("listi01.") + c.name);
        if (c.expected.isNumber())
            expectNumber(art.at(c.name), c.expected.toDouble());
        else
            EXPECT_EQ(art.at(c.name), c.expected) << art.at(c.name).debugString();
    }

    const auto b = barcodes();
    ASSERT_EQ(b.size(), 1u);
    Row bar = b[0];
    const std::vector<Col> barcodeCols = {
        {"eanare", "8000000000017"},
        {"codare", 501},
        {"desart", desc},
        {"pezzix", 1},
        {"prezzo", 2.5},
        {"prezzox", 2.5},
        {"aggi", "A"},
        {"stato", "R"},
        {"flagean", "S"},
        {"neti", "1"},
        {"codafo", "."},
        {"einv", 0},
        {"eacq", 0},
        {"eres", 0},
        {"even", 0},
        {"egia", 0},
        {"qtaord", 0},
        {"soglia", 0},
        {"sconto", 0},
        {"codlis", Value()},
    };
    for (const auto& c : barcodeCols) {
        SCOPED_TRACE(std::string("codean.") + c.name);
        if (c.expected.isNumber())
            expectNumber(bar.at(c.name), c.expected.toDouble());
        else
            EXPECT_EQ(bar.at(c.name), c.expected) << bar.at(c.name).debugString();
    }
}

TEST_F(ArticleStageTest, NullPriceGivesNullPrices) {
    addRegisterRow("8000000000017", "NO PRICE", Value());

    run();

    const auto a = articles();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_TRUE(a[0].at("przpub").isNull());
    const auto b = barcodes();
    ASSERT_EQ(b.size(), 1u);
    // A missing price must not turn into 0 on the way: both prezzo and the value derived from it,
    // prezzox, stay NULL. The register row still counts as done and is marked "T".
    EXPECT_TRUE(b[0].at("prezzo").isNull());
    EXPECT_TRUE(b[0].at("prezzox").isNull());
    EXPECT_EQ(registerFlags(), (std::vector<std::string>{"T"}));
}

// The barcode row written by the first row of the walk is found by the second.
TEST_F(ArticleStageTest, SameBarcodeTwiceInOneWalkCreatesOnceThenRefreshes) {
    addArticle(500);
    addRegisterRow("8000000000017", "FIRST", 1.0, 4);
    // The first row creates article 501 and a barcode row with aggi "A", so this one meets a
    // barcode it may refresh. Price and ivart go to both the article and the later reading, but
    // the article keeps the description "FIRST" and only the barcode row takes "SECOND".
    addRegisterRow("8000000000017", "SECOND", 2.0, 10);

    run();

    const auto a = articles();
    ASSERT_EQ(a.size(), 2u);
    expectNumber(a[1].at("codart"), 501);
    EXPECT_EQ(a[1].at("desart"), Value("FIRST"));
    expectNumber(a[1].at("przpub"), 2.0);
    expectNumber(a[1].at("ivart"), 10);
    const auto b = barcodes();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].at("desart"), Value("SECOND"));
    expectNumber(b[0].at("prezzo"), 2.0);
    EXPECT_EQ(b[0].at("aggi"), Value("A"));
    EXPECT_EQ(registerFlags(), (std::vector<std::string>{"T", "T"}));
    EXPECT_EQ(loaderStarts(), 1);
}

// --- refreshing known barcodes -------------------------------------------------------------

TEST(ArticleStage, KnownRegisterBarcodeRefreshesRowAndArticle) {
    struct Case {
        const char* name;
        std::string backOfficeEan, registerEan;
    };
    // The second case relies on the eanare column ignoring trailing blanks: the back office holds
    // eight digits and five blanks, the register only the digits. If they did not match, a second
    // article would be created.
    const std::vector<Case> cases = {
        {"same text", "8000000000017", "8000000000017"},
        {"8 digits, padded to 13 in the back office", "80000001     ", "80000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Store s;
        s.addArticle(700, {{"desart", "OLD"},
                           {"umart", "KG"},
                           {"przpub", 1.0},
                           {"ivart", 4},
                           {"codrep", 1},
                           {"datagg", "2024-01-01"}});
        // With six pieces to the barcode, the old pack price is 6 x 1.0 = 6.0. After the refresh
        // to 2.5 it must be worked out again as 6 x 2.5 = 15.0.
        s.addBarcode(c.backOfficeEan, 700, "A",
                     {{"pezzix", 6},
                      {"prezzo", 1.0},
                      {"prezzox", 6.0},
                      {"desart", "OLD"},
                      {"stato", "N"},
                      {"flagean", "N"},
                      {"codafo", "F1"}});
        s.addRegisterRow(c.registerEan, "NEW DESCRIPTION", 2.5, 10, 3);

        s.run();

        const auto b = s.barcodes();
        ASSERT_EQ(b.size(), 1u);
        Row bar = b[0];
        expectNumber(bar.at("prezzo"), 2.5);
        expectNumber(bar.at("prezzox"), 15.0);
        EXPECT_EQ(bar.at("desart"), Value("NEW DESCRIPTION"));
        EXPECT_EQ(bar.at("stato"), Value("R"));
        EXPECT_EQ(bar.at("flagean"), Value("S"));
        EXPECT_EQ(bar.at("aggi"), Value("A"));
        // From here the columns that a refresh must leave as they are: the link to the article,
        // the number of pieces and codafo belong to the back office.
        expectNumber(bar.at("codare"), 700);
        expectNumber(bar.at("pezzix"), 6);
        EXPECT_EQ(bar.at("codafo"), Value("F1"));

        const auto a = s.articles();
        ASSERT_EQ(a.size(), 1u);
        Row art = a[0];
        // A refresh passes przpub, ivart and codrep on to the article and sets datagg to the
        // current day. The article's own desart and umart stay untouched.
        expectNumber(art.at("przpub"), 2.5);
        expectNumber(art.at("ivart"), 10);
        expectNumber(art.at("codrep"), 3);
        EXPECT_EQ(art.at("datagg"), Value(kToday));
        EXPECT_EQ(art.at("desart"), Value("OLD"));
        EXPECT_EQ(art.at("umart"), Value("KG"));

        expectNumber(art.at("codart"), 700);  // the refreshed article is the barcode's
        EXPECT_EQ(s.registerFlags(), (std::vector<std::string>{"T"}));
        EXPECT_EQ(s.loaderStarts(), 1);
        EXPECT_TRUE(s.processed());
    }
}

TEST_F(ArticleStageTest, RefreshOfABarcodeWithoutArticleCreatesNoArticle) {
    // Code 900 has no row in listi01. The barcode row is still refreshed and the register row
    // marked, but the missing article is not made up for.
    addBarcode("8000000000017", 900, "A", {{"pezzix", 1}});
    addRegisterRow("8000000000017", "ORPHAN", 3.0);

    run();

    EXPECT_TRUE(articles().empty());
    const auto b = barcodes();
    ASSERT_EQ(b.size(), 1u);
    expectNumber(b[0].at("prezzo"), 3.0);
    EXPECT_EQ(registerFlags(), (std::vector<std::string>{"T"}));
}

TEST(ArticleStage, BackOfficeBarcodeNotFromARegisterIsLeftAlone) {
    // The lower-case "a" shows that the mark is compared case-sensitively. NULL and the empty text
    // do not count as a register's mark either.
    const std::vector<Value> marks = {Value(), "", "a", "T"};
    for (const auto& aggi : marks) {
        SCOPED_TRACE("aggi " + aggi.debugString());
        Store s;
        const Row article = {{"codart", 700},
                             {"przpub", 1.0},
                             {"ivart", 4},
                             {"codrep", 1},
                             {"datagg", "2024-01-01"}};
        // This row and the article above are both the data inserted and the values expected
        // afterwards, so each column set here is checked for change.
        const Row barcode = {{"eanare", "8000000000017"},
                             {"codare", 700},
                             {"aggi", aggi},
                             {"pezzix", 1},
                             {"prezzo", 1.0},
                             {"desart", "BACK OFFICE"},
                             {"stato", "N"}};
        s.t.store.insert(TestContext::kMain, "listi01", article);
        s.t.store.insert(TestContext::kMain, "codean", barcode);
        s.addRegisterRow("8000000000017", "FROM REGISTER", 9.0, 22, 3);

        s.run();

        const auto a = s.articles();
        ASSERT_EQ(a.size(), 1u);
        for (const auto& [name, v] : article) {
            SCOPED_TRACE("listi01." + name);
            EXPECT_TRUE(values::equals(a[0].at(name), v)) << a[0].at(name).debugString();
        }
        const auto b = s.barcodes();
        ASSERT_EQ(b.size(), 1u);
        for (const auto& [name, v] : barcode) {
            SCOPED_TRACE("codean." + name);
            if (v.isNull())
                EXPECT_TRUE(b[0].at(name).isNull());
            else
                EXPECT_TRUE(values::equals(b[0].at(name), v)) << b[0].at(name).debugString();
        }
        // The register row is marked "T" although nothing was taken over, so it does not wait
        // again on the next run. As no article changed, the loader is not started.
        EXPECT_EQ(s.registerFlags(), (std::vector<std::string>{"T"}));
        EXPECT_EQ(s.loaderStarts(), 0);
        EXPECT_TRUE(s.processed());
    }
}

// --- when the stage does not walk ----------------------------------------------------------

TEST_F(ArticleStageTest, NoWaitingRowsCompletesTheWalkWithoutLoader) {
    addRegisterRow("8000000000017", "TAKEN", 1.0, 4, 1, "0", "T");

    run();

    // An empty walk counts as a completed one: the register is noted as worked and the chain goes
    // on.
    EXPECT_TRUE(processed());
    EXPECT_EQ(loaderStarts(), 0);
    EXPECT_TRUE(articles().empty());
    EXPECT_EQ(customerStageRuns(), 1);
}

// With the stage off nothing is opened: the back-office codean is missing and no failure
// comes of it.
TEST_F(ArticleStageTest, StageOffStillHandsOn) {
    // None of these texts may turn the stage on. In particular "0x1" must not be read as the
    // hexadecimal number 1.
    const std::vector<std::string> settings = {"0", "abc", "", "0x1"};
    t.store.exec(TestContext::kMain, "DROP TABLE codean");
    addRegisterRow("8000000000017", "WAITING", 1.0);
    for (const auto& s : settings) {
        SCOPED_TRACE("AutomaAaa \"" + s + "\"");
        // One store serves all four settings and its log keeps growing, so the runs are counted as
        // a difference. The waiting row can be reused because it stays "A" each time.
        const int before = customerStageRuns();
        ctx.run.takeOverFlag = s;

        EXPECT_NO_THROW(run());

        EXPECT_EQ(customerStageRuns() - before, 1);
        EXPECT_EQ(registerFlags(), (std::vector<std::string>{"A"}));
        EXPECT_FALSE(processed());
        EXPECT_EQ(loaderStarts(), 0);
    }
}

TEST_F(ArticleStageTest, UnreachableRegisterIsNotWalked) {
    t.icmp.setReachable(1, false);
    addRegisterRow("8000000000017", "WAITING", 1.0);

    EXPECT_NO_THROW(run());

    EXPECT_EQ(registerFlags(), (std::vector<std::string>{"A"}));
    EXPECT_TRUE(articles().empty());
    EXPECT_TRUE(barcodes().empty());
    EXPECT_FALSE(processed());
    EXPECT_EQ(loaderStarts(), 0);
    // An unreachable register costs only the article walk: the customer stage is still called, and
    // the waiting row keeps its "A" for a later run.
    EXPECT_EQ(customerStageRuns(), 1);
}

// --- failures ------------------------------------------------------------------------------

TEST_F(ArticleStageTest, FailureBeforeTheWalkGoesToTheCaller) {
    // Without the back office's codean the stage fails before it reaches the first register row.
    // Such a failure is not caught by the stage's recovery, so the customer stage does not run
    // either.
    t.store.exec(TestContext::kMain, "DROP TABLE codean");
    addRegisterRow("8000000000017", "WAITING", 1.0);

    EXPECT_THROW(run(), db::DbError);

    EXPECT_EQ(customerStageRuns(), 0);
    EXPECT_EQ(registerFlags(), (std::vector<std::string>{"A"}));
}

// The register software holds its database locked past the wait.
TEST_F(ArticleStageTest, LockedRegisterDatabaseChangesNothingAndCallsCustomerStageOnce) {
    addRegisterRow("8000000000017", "WAITING", 1.0);
    addRegisterRow("8000000000024", "WAITING", 1.0);
    // A second connection, opened directly through SQLite, plays the register software. The
    // chain's own connections know nothing of it and meet the lock as they would that of another
    // process.
    sqlite3* lock = nullptr;
    ASSERT_EQ(sqlite3_open(t.store.paths().toHost(reg).c_str(), &lock), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(lock, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The wait for a lock is cut to 50 ms, so the test does not sit through the usual time each
    // time the chain meets the lock.
    ctx.db.setBusyTimeout(50);

    // The chain handed on through the recovery finds the register locked too; that second
    // failure belongs to the caller.
    try {
        // Whether an exception comes out is left open here. It has to be caught in any case, so
        // that the lock below is released and the checks are reached.
        run();
    } catch (const std::exception&) {
    }
    // The lock must go before the checks, since registerFlags reads the same file.
    sqlite3_exec(lock, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(lock);

    EXPECT_EQ(registerFlags(), (std::vector<std::string>{"A", "A"}));
    EXPECT_TRUE(articles().empty());
    EXPECT_FALSE(processed());
    EXPECT_EQ(loaderStarts(), 0);
    EXPECT_EQ(customerStageRuns(), 1);
    // At least one line and not exactly one, because the chain can meet the locked database again
    // after the first failure.
    EXPECT_GE(errorLines(), 1);
}

// A failure between the article and its barcode row leaves neither; the next call creates
// exactly one article for the barcode.
TEST_F(ArticleStageTest, ArticleAndBarcodeRowStandOrFallTogether) {
    addArticle(500);
    addRegisterRow("8000000000017", "NEW", 1.0);
    t.store.addRefusal(TestContext::kMain, "refuse", "BEFORE INSERT ON codean", "",
                       "barcode refused");

    EXPECT_NO_THROW(run());

    EXPECT_EQ(articles().size(), 1u);
    EXPECT_TRUE(barcodes().empty());
    EXPECT_EQ(registerFlags(), (std::vector<std::string>{"A"}));
    EXPECT_FALSE(processed());
    EXPECT_EQ(loaderStarts(), 0);
    EXPECT_EQ(errorLines(), 1);
    EXPECT_EQ(customerStageRuns(), 1);

    t.store.dropRefusal(TestContext::kMain, "refuse");
    ctx.run.registerWorked.assign(2, false);
    run();

    const auto a = articles();
    ASSERT_EQ(a.size(), 2u);
    expectNumber(a[1].at("codart"), 501);
    const auto b = barcodes();
    ASSERT_EQ(b.size(), 1u);
    expectNumber(b[0].at("codare"), 501);
    EXPECT_EQ(registerFlags(), (std::vector<std::string>{"T"}));
}

// The back office's commit of a new article fails at each of its syncs in turn: the
// register's row is marked "T" only when the article and its barcode row are there, and a
// clean run then leaves one article for the barcode.
TEST(ArticleStageFaults, MarkFollowsOnlyTheBarcodeRowThatIsStored) {
    QOR3_FILES_ONLY("a fault of the back office's files");
    for (int nth = 1; nth <= 2; ++nth) {
        SCOPED_TRACE("sync " + std::to_string(nth) + " of the back office fails");
        testing::FaultVfs vfs;  // outlives the session's connections
        Store s(vfs.name());
        s.addRegisterRow("8000000000017", "NEW", 1.0);
        vfs.arm({testing::FaultVfs::Op::Sync, nth, SQLITE_IOERR_FSYNC, false, "/C/kelvo/"});
        EXPECT_NO_THROW(s.run());
        vfs.disarm();
        EXPECT_EQ(vfs.failures(), 1);
        const bool stored = !s.barcodes().empty();
        EXPECT_EQ(s.registerFlags(), (std::vector<std::string>{stored ? "T" : "A"}));
        EXPECT_EQ(s.articles().size(), s.barcodes().size());

        s.ctx.db.closeAll();
        s.ctx.run.registerWorked.assign(2, false);
        s.run();
        EXPECT_EQ(s.articles().size(), 1u);
        EXPECT_EQ(s.barcodes().size(), 1u);
        EXPECT_EQ(s.registerFlags(), (std::vector<std::string>{"T"}));
    }
}

// The invoice import fails (the register has no invoice table): the recovery brings the
// customer stage back once, and the second failure goes to the caller.
TEST_F(ArticleStageTest, FailureInALaterStageBringsTheCustomerStageBackOnce) {
    addRegisterRow("8000000000017", "NEW", 1.0);
    // The article stage does not need fatte and finishes its work. The failure comes only after
    // the customer stage has run for the first time.
    t.store.exec(reg, "DROP TABLE fatte");

    EXPECT_ANY_THROW(run());

    // One run comes from the normal hand-off and one from the recovery. The recovery then fails at
    // the same missing table, and that second failure is thrown to the caller without another
    // error line.
    EXPECT_EQ(customerStageRuns(), 2);
    EXPECT_EQ(errorLines(), 1);
    EXPECT_TRUE(processed());
    // The work of the article stage stays as it was before the later failure. The recovery repeats
    // neither the walk nor the start of the loader.
    EXPECT_EQ(registerFlags(), (std::vector<std::string>{"T"}));
    EXPECT_EQ(barcodes().size(), 1u);
    EXPECT_EQ(loaderStarts(), 1);
}

// A failure at the stage's own yield is inside the recovery: the customer stage runs once.
TEST_F(ArticleStageTest, FailureAtTheYieldSkipsToTheHandOff) {
    addRegisterRow("8000000000017", "NEW", 1.0);
    bool thrown = false;
    // Throws at the first yield only. The flag is set before the throw, so the yields of the
    // stages that follow return normally and the chain can reach its end.
    t.pump.onYield = [&] {
        if (thrown) return;
        thrown = true;
        throw std::runtime_error("window gone");
    };

    EXPECT_NO_THROW(run());

    EXPECT_TRUE(thrown);
    EXPECT_EQ(customerStageRuns(), 1);
    EXPECT_EQ(testing::countLinesWith(t.logText(), "window gone"), 1);
    // The walk was complete and the loader started before the yield, so the failure there takes
    // nothing back.
    EXPECT_TRUE(processed());
    EXPECT_EQ(loaderStarts(), 1);
}

// --- batches -------------------------------------------------------------------------------

// A clock that runs a hook each time it is read: the stage reads it once for each waiting
// row, before that row's work.
struct HookedClock : testing::FakeClock {
    std::function<void(int)> onNow;  // the number of the read, from 1
    int reads = 0;
    platform::LocalTime now() override {
        ++reads;
        if (onNow) onNow(reads);
        return t;
    }
};

// The one-register store with the stage reading the hooked clock.
struct HookedStore : Store {
    HookedStore() {
        hooked.settings = ctx.settings;
        hooked.run = ctx.run;
    }
    void run() { runRegisterChain(hooked, one); }
    // Runs `sql` on `path` through a connection of its own that does not wait for locks, as
    // another process would; returns the engine's result code.
    int otherProcess(const std::string& path, const std::string& sql) {
        sqlite3* other = nullptr;
        int rc = sqlite3_open(t.store.paths().toHost(path).c_str(), &other);
        if (rc == SQLITE_OK) rc = sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(other);
        return rc;
    }
    std::vector<std::string> flagsOf(const std::string& ean) {
        std::vector<std::string> flags;
        for (auto& r : t.store.query(
                 reg, "select flagagg from codean where eanare = ? order by {rowkey}", {ean}))
            flags.push_back(r.at("flagagg").toText());
        return flags;
    }

    HookedClock clock;
    AppContext hooked{Platform{t.store.paths(), t.files, t.icmp, t.box, t.pump, t.launcher, clock},
                      *t.log, *t.session};
};

// 2,500 new barcodes: three batches, every row taken over with consecutive codes in walk
// order, and the back office synced for each batch rather than for each barcode.
TEST(ArticleStageBatches, ManyBarcodesAreCommittedInBatches) {
    auto syncsFor = [](int rows) {
        testing::FaultVfs vfs;  // counts only: nothing fails
        Store s(vfs.name());
        s.addArticle(500);
        s.t.store.exec(s.reg,
                       "INSERT INTO codean (eanare, desart, przpub, ivart, codrep, tipart, "
                       "flagagg) WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n "
                       "WHERE k < ?) SELECT printf('8%012d', k), 'ART ' || k, 1.5, 4, 1, '0', "
                       "'A' FROM n",
                       {rows});
        vfs.arm({testing::FaultVfs::Op::Sync, 0, SQLITE_OK, false, "/C/kelvo/"});
        s.run();
        const int syncs = vfs.count(testing::FaultVfs::Op::Sync);
        vfs.disarm();

        const auto a = s.articles();
        EXPECT_EQ(a.size(), static_cast<std::size_t>(rows) + 1);
        const auto b = s.barcodes();
        EXPECT_EQ(b.size(), static_cast<std::size_t>(rows));
        for (std::size_t k = 0; k < b.size(); k += 499) {
            SCOPED_TRACE("barcode " + std::to_string(k));
            expectNumber(b[k].at("codare"), 501 + static_cast<double>(k));
            expectNumber(a[k + 1].at("codart"), 501 + static_cast<double>(k));
            EXPECT_EQ(a[k + 1].at("desart"), Value("ART " + std::to_string(k + 1)));
        }
        EXPECT_EQ(s.registerFlags(), std::vector<std::string>(static_cast<std::size_t>(rows), "T"));
        EXPECT_EQ(s.ctx.run.status[1].barcodesToday, rows);
        EXPECT_EQ(s.loaderStarts(), 1);
        EXPECT_TRUE(s.processed());
        EXPECT_EQ(s.customerStageRuns(), 1);
        return syncs;
    };
    const int one = syncsFor(1);
    const int many = syncsFor(2500);
    if (TestContext::serverRun()) return;  // a server back office has no file to sync
    EXPECT_GT(one, 0);
    EXPECT_LE(many, 3 * one);
}

// Another process takes a barcode over while the walk runs: the walk finds it when it comes
// to that barcode, inside the batch's transaction, and refreshes it rather than creating a
// second article for it; while the batch is open nobody else writes the back office.
TEST(ArticleStageBatches, TheBarcodeIsLookedUpInsideTheBatch) {
    QOR3_FILES_ONLY(
        "the other process is a connection to the back office's file, held off by its lock");
    HookedStore s;
    s.addArticle(500);
    s.addRegisterRow("8000000000017", "FIRST", 1.0);
    s.addRegisterRow("8000000000024", "SECOND", 2.0);
    s.addRegisterRow("8000000000031", "THIRD", 3.0);
    int slipped = -1, blocked = -1;
    s.clock.onNow = [&](int read) {
        if (read == 1)  // before the first row: no batch is open yet
            slipped = s.otherProcess(TestContext::kMain,
                                     "INSERT INTO listi01 (codart, desart) VALUES (400, 'OTHER');"
                                     "INSERT INTO codean (eanare, codare, aggi, pezzix, prezzo) "
                                     "VALUES ('8000000000024', 400, 'A', 1, 0.5)");
        if (read == 2)  // the batch holds the first row's writes
            blocked = s.otherProcess(TestContext::kMain,
                                     "INSERT INTO codean (eanare, codare, aggi) "
                                     "VALUES ('8000000000031', 901, 'A')");
    };

    s.run();

    EXPECT_EQ(slipped, SQLITE_OK);
    EXPECT_EQ(blocked, SQLITE_BUSY);
    const auto b = s.barcodes();
    ASSERT_EQ(b.size(), 3u);
    std::map<std::string, Row> byEan;
    for (const Row& r : b) byEan[r.at("eanare").toText()] = r;
    ASSERT_EQ(byEan.size(), 3u);
    expectNumber(byEan["8000000000017"].at("codare"), 501);
    expectNumber(byEan["8000000000024"].at("codare"), 400);
    expectNumber(byEan["8000000000024"].at("prezzo"), 2.0);
    EXPECT_EQ(byEan["8000000000024"].at("desart"), Value("SECOND"));
    expectNumber(byEan["8000000000031"].at("codare"), 502);
    const auto a = s.articles();
    ASSERT_EQ(a.size(), 4u);  // the other process's 400, then 500, 501 and 502
    expectNumber(a[0].at("przpub"), 2.0);
    EXPECT_EQ(s.registerFlags(), (std::vector<std::string>{"T", "T", "T"}));
}

// On a server the back office is not held off other writers while a batch is open: another
// program's barcode committed after the batch's first row is found when the walk comes to it
// (each lookup sees what is committed), refreshed, and given no second article.
TEST(ArticleStageBatches, OnAServerTheLookupSeesABarcodeCommittedDuringTheBatch) {
    if (!TestContext::serverRun()) GTEST_SKIP() << "the back office on a server only";
    HookedStore s;
    if (!s.t.server) return;  // no server: skipped, saying why
    s.addArticle(500);
    s.addRegisterRow("8000000000017", "FIRST", 1.0);
    s.addRegisterRow("8000000000024", "SECOND", 2.0);
    s.addRegisterRow("8000000000031", "THIRD", 3.0);
    bool wrote = false;
    s.clock.onNow = [&](int read) {
        if (read != 2) return;  // the batch holds the first row's writes
        testing::PgClient other(s.t.server->conninfo());
        other.exec(
            "INSERT INTO main.listi01 (codart, desart) VALUES (401, 'OTHER');"
            "INSERT INTO main.codean (eanare, codare, aggi, pezzix, prezzo) "
            "VALUES ('8000000000031', 401, 'A', 1, 0.5)");
        wrote = true;
    };

    s.run();

    ASSERT_TRUE(wrote);
    const auto b = s.barcodes();
    ASSERT_EQ(b.size(), 3u);
    std::map<std::string, Row> byEan;
    for (const Row& r : b) byEan[r.at("eanare").toText()] = r;
    ASSERT_EQ(byEan.size(), 3u);
    expectNumber(byEan["8000000000017"].at("codare"), 501);
    expectNumber(byEan["8000000000024"].at("codare"), 502);
    expectNumber(byEan["8000000000031"].at("codare"), 401);
    expectNumber(byEan["8000000000031"].at("prezzo"), 3.0);
    EXPECT_EQ(byEan["8000000000031"].at("desart"), Value("THIRD"));
    const auto a = s.articles();
    ASSERT_EQ(a.size(), 4u);  // the other program's 401, then 500, 501 and 502
    expectNumber(a[0].at("przpub"), 3.0);
    EXPECT_EQ(s.registerFlags(), (std::vector<std::string>{"T", "T", "T"}));
}

// On a server a commit can fail on its own (a deferred check refuses it): what the batch
// wrote is gone, so its new row stays waiting, while a row whose barcode the back office
// made itself (aggi not "A"), which the batch left alone, is found there by the read after
// the failed commit and marked. One error line: the commit's.
TEST(ArticleStageBatches, OnAServerARefusedCommitMarksOnlyWhatTheBackOfficeHolds) {
    if (!TestContext::serverRun()) GTEST_SKIP() << "the back office on a server only";
    Store s;
    if (!s.t.server) return;  // no server: skipped, saying why
    s.addArticle(500);
    s.addBarcode("8000000000024", 500, "M", {{"prezzo", 7.0}});
    s.addRegisterRow("8000000000017", "NEW", 1.0);
    s.addRegisterRow("8000000000024", "KEPT", 2.0);
    s.t.store.exec(TestContext::kMain,
                   "CREATE FUNCTION refuse_at_commit() RETURNS trigger LANGUAGE plpgsql AS "
                   "$body$ BEGIN RAISE EXCEPTION 'commit refused'; END $body$");
    s.t.store.exec(TestContext::kMain,
                   "CREATE CONSTRAINT TRIGGER refuse_at_commit AFTER INSERT ON codean "
                   "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION "
                   "refuse_at_commit()");

    s.run();

    EXPECT_EQ(s.registerFlags(), (std::vector<std::string>{"A", "T"}));
    ASSERT_EQ(s.barcodes().size(), 1u);
    EXPECT_EQ(s.articles().size(), 1u);
    EXPECT_EQ(s.errorLines(), 1) << s.t.logText();
    EXPECT_EQ(testing::countLinesWith(s.t.logText(), "commit refused"), 1) << s.t.logText();
}

// The register changes a row again (a new price) after the walk read it: the row is marked
// only while it holds what was taken over, so the change waits for the next call.
TEST(ArticleStageBatches, ARowChangedAtTheRegisterDuringTheWalkStaysWaiting) {
    HookedStore s;
    s.addRegisterRow("8000000000017", "FIRST", 1.0);
    s.addRegisterRow("8000000000024", "SECOND", 2.0);
    int changed = -1;
    s.clock.onNow = [&](int read) {
        if (read == 2)
            changed = s.otherProcess(
                s.reg,
                "UPDATE codean SET przpub = 9, flagagg = 'A' WHERE eanare = '8000000000017'");
    };

    s.run();

    EXPECT_EQ(changed, SQLITE_OK);
    EXPECT_EQ(s.flagsOf("8000000000017"), (std::vector<std::string>{"A"}));
    EXPECT_EQ(s.flagsOf("8000000000024"), (std::vector<std::string>{"T"}));
    EXPECT_EQ(s.barcodes().size(), 2u);
    EXPECT_TRUE(s.hooked.run.registerWorked.at(1));

    s.clock.onNow = nullptr;
    s.hooked.run.registerWorked.assign(2, false);
    s.run();

    const auto b = s.barcodes();
    ASSERT_EQ(b.size(), 2u);
    expectNumber(b[0].at("prezzo"), 9.0);
    expectNumber(s.articles()[0].at("przpub"), 9.0);
    EXPECT_EQ(s.registerFlags(), (std::vector<std::string>{"T", "T"}));
}

// A failure of the back office (not a refused value) after the first write of a row in the
// middle of a batch: the row's writes cannot be taken out alone, so the batch is discarded
// and every row of it waits, logged once; the recovery hands on. The next call takes them
// over with consecutive codes.
TEST_F(ArticleStageTest, ABackOfficeFailureAfterARowsFirstWriteLeavesItsBatchWaiting) {
    addArticle(500);
    const std::vector<std::string> eans = {"8000000000017", "8000000000024", "8000000000031",
                                           "8000000000048", "8000000000055"};
    for (const auto& e : eans) addRegisterRow(e, "ART " + e, 1.0);
    t.store.addRefusal(TestContext::kMain, "refuse", "BEFORE INSERT ON codean",
                       "NEW.eanare = '8000000000031'", "barcode refused");

    EXPECT_NO_THROW(run());

    EXPECT_EQ(articles().size(), 1u);
    EXPECT_TRUE(barcodes().empty());
    EXPECT_EQ(registerFlags(), std::vector<std::string>(5, "A"));
    EXPECT_EQ(ctx.run.status[1].barcodesToday, 0);
    EXPECT_FALSE(processed());
    EXPECT_EQ(loaderStarts(), 0);
    EXPECT_EQ(errorLines(), 1);
    EXPECT_EQ(testing::countLinesWith(t.logText(), "barcode refused"), 1);
    EXPECT_EQ(customerStageRuns(), 1);

    t.store.dropRefusal(TestContext::kMain, "refuse");
    ctx.run.registerWorked.assign(2, false);
    run();

    const auto a = articles();
    ASSERT_EQ(a.size(), 6u);
    const auto b = barcodes();
    ASSERT_EQ(b.size(), 5u);
    for (std::size_t k = 0; k < eans.size(); ++k) {
        SCOPED_TRACE(eans[k]);
        EXPECT_EQ(b[k].at("eanare"), Value(eans[k]));
        expectNumber(b[k].at("codare"), 501 + static_cast<double>(k));
    }
    EXPECT_EQ(registerFlags(), std::vector<std::string>(5, "T"));
}

// A row holding a value that its field cannot take, between two good rows of one batch:
// it is refused before its first write, so it leaves nothing written, stays waiting and is
// logged, and the rows around it are taken over.
TEST(ArticleStageBatches, ARefusedRowLeavesNothingAndTheBatchGoesOn) {
    struct Case {
        const char* name;
        std::function<void(Store&)> prepare;  // the middle row, 8000000000024, and its setting
        const char* why;                      // in its log line
        bool filesOnly;  // an older file's layout, or a text kept in a numeric field
    };
    const std::vector<Case> cases = {
        {"a text in the VAT code of an older file that types it",
         [](Store& s) {
             const auto ddl = s.t.store.query(
                 TestContext::kMain, "select sql from sqlite_master where name = 'listi01'");
             std::string sql = ddl.at(0).at("sql").toText();
             sql.replace(sql.find("ivart,"), 6, "ivart INTEGER,");
             s.t.store.exec(TestContext::kMain, "DROP TABLE listi01");
             s.t.store.exec(TestContext::kMain, sql);
             s.addArticle(500);
             s.addRegisterRow("8000000000024", "MIDDLE", 2.0, "X");
         },
         "ivart: wrong type", true},
        {"a known barcode row whose article code is not a number",
         [](Store& s) {
             s.addArticle(500);
             s.t.store.exec(TestContext::kMain,
                            "INSERT INTO codean (eanare, codare, aggi, prezzo) "
                            "VALUES ('8000000000024', 'abc', 'A', 1.0)");
             s.addRegisterRow("8000000000024", "MIDDLE", 2.0);
         },
         "codean.codare", true},
        {"a text for the shelf price",
         [](Store& s) {
             s.addArticle(500);
             s.addRegisterRow("8000000000024", "MIDDLE", "due euro");
         },
         "przpub \"due euro\" is not a number", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.filesOnly && TestContext::serverRun()) continue;
        Store s;
        s.addRegisterRow("8000000000017", "FIRST", 1.0);
        c.prepare(s);
        s.addRegisterRow("8000000000031", "LAST", 3.0);
        const auto before = s.barcodes();

        s.run();

        EXPECT_EQ(s.registerFlags(), (std::vector<std::string>{"T", "A", "T"}));
        const auto a = s.articles();
        ASSERT_EQ(a.size(), 3u);  // 500, then the first and the last row's
        EXPECT_EQ(a[1].at("desart"), Value("FIRST"));
        EXPECT_EQ(a[2].at("desart"), Value("LAST"));
        const auto b = s.barcodes();
        ASSERT_EQ(b.size(), before.size() + 2);
        if (!before.empty()) {
            EXPECT_EQ(b[0], before[0]);  // the refused refresh wrote nothing
        }
        EXPECT_EQ(testing::countLinesWith(
                      s.t.logText(), "- Barcode \"8000000000024\" della cassa 1 non importato: "),
                  1);
        EXPECT_EQ(testing::countLinesWith(s.t.logText(), c.why), 1);
        EXPECT_EQ(s.ctx.run.status[1].barcodesToday, 2);
        EXPECT_EQ(s.errorLines(), 0);
        EXPECT_TRUE(s.processed());
    }
}

// A batch holding a new barcode, a refresh and a barcode left alone meets a fault of the
// disk at each write or sync of the back office or the register in turn: a row is marked
// "T" only when its work is in the back office (after a failed commit of the back office,
// exactly then: a read decides), no article stands without its barcode row, and a clean call
// then leaves every barcode once, refreshed, and every row marked.
TEST(ArticleStageFaults, EveryRowMarkedOnlyWhenStoredAndACleanCallMendsTheRest) {
    struct Case {
        const char* name;
        testing::FaultVfs::Op op;
        int error;
        const char* pathPart;
        bool commitOnly;  // only the back office's commit can fail: the marks follow the read
    };
    const std::vector<Case> cases = {
        {"back office sync", testing::FaultVfs::Op::Sync, SQLITE_IOERR_FSYNC, "/C/kelvo/", true},
        {"back office write", testing::FaultVfs::Op::Write, SQLITE_FULL, "/C/kelvo/", false},
        {"register sync", testing::FaultVfs::Op::Sync, SQLITE_IOERR_FSYNC, "/UNC/", false},
        {"register write", testing::FaultVfs::Op::Write, SQLITE_FULL, "/UNC/", false},
    };
    for (const auto& c : cases) {
        if (TestContext::serverRun() && std::string(c.pathPart) == "/C/kelvo/") continue;
        for (int nth = 1; nth < 100; ++nth) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(nth) + " fails");
            testing::FaultVfs vfs;  // outlives the session's connections
            Store s(vfs.name());
            s.addArticle(700, {{"przpub", 1.0}, {"ivart", 4}, {"codrep", 1}});
            s.addBarcode("8000000000024", 700, "A", {{"pezzix", 2}, {"prezzo", 1.0}});
            s.addBarcode("8000000000031", 700, "B", {{"pezzix", 1}, {"prezzo", 1.0}});
            s.addRegisterRow("8000000000017", "NEW", 3.0);
            s.addRegisterRow("8000000000024", "REFRESHED", 4.0, 10, 2);
            s.addRegisterRow("8000000000031", "LEFT ALONE", 5.0);
            vfs.arm({c.op, nth, c.error, false, c.pathPart});
            try {
                s.run();
            } catch (const std::exception&) {
                // the recovery's hand-off meets the fault too: the caller's
            }
            vfs.disarm();
            if (vfs.failures() == 0) {
                EXPECT_GT(nth, 1);  // the work has fewer such operations than this
                break;
            }
            s.ctx.db.closeAll();
            const auto flags = s.registerFlags();
            ASSERT_EQ(flags.size(), 3u);
            const bool created = s.barcodes().size() == 3;
            const bool refreshed =
                s.t.store
                    .query(TestContext::kMain,
                           "select 1 from codean where eanare = '8000000000024' and prezzo = 4")
                    .size() == 1;
            if (c.commitOnly) {
                EXPECT_EQ(flags[0], created ? "T" : "A");
                EXPECT_EQ(flags[1], refreshed ? "T" : "A");
                EXPECT_EQ(flags[2], "T");  // nothing of it was to be written
            } else {
                EXPECT_TRUE(flags[0] != "T" || created);
                EXPECT_TRUE(flags[1] != "T" || refreshed);
            }
            EXPECT_EQ(s.articles().size(), created ? 2u : 1u);

            s.ctx.run.registerWorked.assign(2, false);
            s.run();
            const auto b = s.barcodes();  // the two the back office held, then the new one
            ASSERT_EQ(b.size(), 3u);
            EXPECT_EQ(b[0].at("eanare"), Value("8000000000024"));
            expectNumber(b[0].at("prezzo"), 4.0);
            expectNumber(b[0].at("prezzox"), 8.0);
            expectNumber(b[1].at("prezzo"), 1.0);
            EXPECT_EQ(b[2].at("eanare"), Value("8000000000017"));
            expectNumber(b[2].at("prezzo"), 3.0);
            const auto a = s.articles();
            ASSERT_EQ(a.size(), 2u);
            expectNumber(a[0].at("przpub"), 4.0);
            expectNumber(a[1].at("przpub"), 3.0);
            EXPECT_EQ(s.registerFlags(), (std::vector<std::string>{"T", "T", "T"}));
        }
    }
}

}  // namespace
}  // namespace qor3
