// The receipt import on a file system that fails: a write, a sync or an open of the back
// office's files or of the register's database fails at one point after another of an
// import of a few hundred lines ("disk full" that stays, or a single I/O error). After each
// faulty run every receipt line is either imported once and marked, or waiting and not
// imported (a line whose mark failed after the back office's commit may also wait written:
// the next run marks it without writing it again); then a clean run leaves the books as a
// run without faults does.

#include <gtest/gtest.h>

#include <cctype>
#include <exception>
#include <string>
#include <vector>

#include "app/register_chain.h"
#include "fixtures/fault_cases.h"
#include "fixtures/fault_vfs.h"
#include "fixtures/test_context.h"

namespace qor3::testing {
namespace {

using values::Value;
using Op = FaultVfs::Op;

constexpr int kLines = 300;

// A store with a few articles, a customer, and kLines waiting lines of two days, one in ten
// of them earning points with the customer's card.
void fillStore(TempStore& s) {
    for (int a = 1; a <= 5; ++a) {
        s.insert(TestContext::kMain, "listi01",
                 {{"codart", a},
                  {"desart", "ARTICOLO " + std::to_string(a)},
                  {"umart", "PZ"},
                  {"przpub", 1.0},
                  {"ivart", 22},
                  {"cofart", 1.0},
                  {"cosmp", 1.0},
                  {"codrep", 3},
                  {"desrep", "DROGHERIA"},
                  {"qinv", 100.0},
                  {"qultven", 0.0}});
        s.insert(
            TestContext::kMain, "codean",
            {{"eanare", "800000000000" + std::to_string(a)}, {"codare", a}, {"desart", "BARCODE"}});
    }
    s.insert(TestContext::kMain, "clienti",
             {{"tessera", "CARD1"},
              {"punticum", 0},
              {"puntisca", 0},
              {"puntisal", 0},
              {"flagagg", ""},
              {"trasmesso", "T"}});
    std::vector<std::pair<std::string, Row>> lines;  // one transaction: built in moments
    for (int n = 0; n < kLines; ++n) {
        Row line{{"bflag3", "S"},
                 {"aggiornogiacenza", "N"},
                 {"bdator", n < kLines / 2 ? "2025-03-09" : "2025-03-10"},
                 {"bnumer", 1 + n / 4},
                 {"bora", "14:05:09"},
                 {"bns", 1 + n % 4},
                 {"eanrig", "800000000000" + std::to_string(1 + n % 5)},
                 {"codrep", 3},
                 {"descrizione", "VARIE"},
                 {"quantita", 1.0 + n % 3},
                 {"prezzo", 1.22},
                 {"totrig", 1.22},
                 {"sconto", 0.0},
                 {"operatore", 7},
                 {"tiporecord", n % 10 == 0 ? 23 : 1},
                 {"numcassa", 1},
                 {"bflag1", " "}};
        if (n % 10 == 0) line["tessera"] = "CARD1";
        lines.emplace_back("movimenti", std::move(line));
    }
    s.insert(TempStore::registerPath(1), lines);
}

// Everything an import writes, in a fixed order. The mark " " of the register's latest
// header depends on which run found which header, so it is left out.
struct Books {
    std::vector<Row> rows;
    bool operator==(const Books&) const = default;
};

Books books(TempStore& s) {
    Books b;
    auto add = [&](const std::string& file, const std::string& sql) {
        for (Row& r : s.query(file, sql)) {
            r.erase("regis");
            b.rows.push_back(std::move(r));
        }
    };
    add(TestContext::kSales, "select * from venmo order by bdator, numsco, numscons");
    add(TestContext::kSales, "select * from vente order by numero");
    add(TestContext::kMain, "select * from listi01 order by codart");
    add(TestContext::kMain, "select * from codean order by eanare");
    add(TestContext::kMain, "select * from clienti order by tessera");
    add(TestContext::kMain, "select * from numeri order by {rowkey}");
    add(TestContext::kMain, "select * from casse order by numero");
    add(TestContext::kLoyalty, "select * from movtessere order by data, numsco");
    add(TempStore::registerPath(1), "select * from movimenti order by bdator, bnumer, bns");
    return b;
}

// Every line marked "S" has exactly one sale line; a waiting one has none (or, when the
// register's own writes failed, at most one).
void expectEachLineOnce(TempStore& s, bool registerFailed) {
    const auto lines = s.query(TempStore::registerPath(1),
                               "select bdator, bnumer, bns, bora, aggiornogiacenza from movimenti");
    for (const Row& l : lines) {
        const auto found = s.query(
            TestContext::kSales,
            "select count(*) as n from venmo where bdator = ? and numsco = ? and numscons = ?",
            {l.at("bdator"), l.at("bnumer"), l.at("bns")});
        const auto n = found.at(0).at("n").toDouble();
        const bool marked = l.at("aggiornogiacenza") == Value("S");
        SCOPED_TRACE("line " + l.at("bnumer").toText() + "/" + l.at("bns").toText() + " of " +
                     l.at("bdator").toText());
        if (marked)
            EXPECT_EQ(n, 1);
        else
            EXPECT_LE(n, registerFailed ? 1 : 0);
    }
    const auto movements = s.query(TestContext::kLoyalty, "select count(*) as n from movtessere");
    const auto customer = s.query(TestContext::kMain, "select punticum from clienti");
    const auto marked = s.query(
        TempStore::registerPath(1),
        "select count(*) as n, total(quantita) as q from movimenti where tiporecord = 23 and "
        "aggiornogiacenza = 'S'");
    // Points are booked once for each loyalty line written, never for a line left out.
    EXPECT_LE(marked.at(0).at("n").toDouble(), movements.at(0).at("n").toDouble());
    EXPECT_GE(customer.at(0).at("punticum").toDouble(), marked.at(0).at("q").toDouble());
}

// One import of register 1 as the cycle runs it: an error is contained, the databases are
// closed at the end.
void importOnce(TestContext& t) {
    try {
        (void)runReceiptSteps(*t.ctx, 1);
    } catch (const std::exception&) {
    }
    t.ctx->db.closeAll();
}

using Case = FaultCase;

class ReceiptFaults : public ::testing::TestWithParam<Case> {
  protected:
    FaultVfs vfs;  // before the session of every run, gone after the last
};

TEST_P(ReceiptFaults, EveryLineImportedOnceOrWaitingAndACleanRunMendsTheBooks) {
    const Case& c = GetParam();
    if (c.onBackOffice()) QOR3_FILES_ONLY("a fault of the back office's files");
    Books expected;
    int operations = 0;
    {
        TestContext t(1, true, vfs.name());
        fillStore(t.store);
        vfs.arm({c.op, 0, c.error, false, c.files});
        importOnce(t);
        operations = vfs.count(c.op);
        vfs.disarm();
        expected = books(t.store);
    }
    ASSERT_GT(operations, 0) << "the import made no such operation on " << c.files;
    ASSERT_EQ(expected.rows.size() > static_cast<std::size_t>(kLines), true);

    // Every point up to 20, then about 20 more spread over the rest.
    for (int nth = 1; nth <= operations; nth += nth < 20 ? 1 : 1 + operations / 20) {
        SCOPED_TRACE(c.name + ": operation " + std::to_string(nth) + " of " +
                     std::to_string(operations) + " fails");
        TestContext t(1, true, vfs.name());
        fillStore(t.store);
        vfs.arm({c.op, nth, c.error, c.persistent, c.files});
        importOnce(t);
        const bool failed = vfs.failures() > 0;
        vfs.disarm();
        EXPECT_TRUE(failed);
        expectEachLineOnce(t.store, c.files == "/UNC/");
        importOnce(t);
        EXPECT_EQ(books(t.store), expected);
        if (::testing::Test::HasFailure()) break;  // one failing point tells enough
    }
}

INSTANTIATE_TEST_SUITE_P(Points, ReceiptFaults, standardFaultCases(), faultCaseName);

}  // namespace
}  // namespace qor3::testing
