// Which header receives the lines of a receipt import when some waiting lines were written
// by an earlier run whose register marks were lost (a stop between the back office's commit
// and the register's): every line must go under a real header of its own day, and the books
// must come out as an uninterrupted run makes them.

#include <ostream>
#include <string>
#include <vector>

#include "app/register_chain.h"
#include "stages/receipts/receipt_store.h"

namespace qor3::testing {
namespace {

using values::Value;

// A waiting line: day, receipt number, line number within the receipt, time.
struct Line {
    const char* day;
    int bnumer;
    int bns;
    const char* bora;
};

class SaleHeaderStore : public ReceiptStore {
  protected:
    void add(const Line& l) {
        addLine({{"bdator", l.day}, {"bnumer", l.bnumer}, {"bns", l.bns}, {"bora", l.bora}});
    }
    // The register lost the marks of the lines matching `where` after their sale lines
    // were committed.
    void loseMarks(const std::string& where) {
        store().exec(TempStore::registerPath(1),
                     "update movimenti set aggiornogiacenza = 'N' where " + where);
    }
    // The sale line written for receipt `bnumer`, line `bns`; exactly one must exist.
    Row saleOf(int bnumer, int bns) {
        auto rows = store().query(TestContext::kSales,
                                  "select * from venmo where numsco = ? and numscons = ?",
                                  {Value(bnumer), Value(bns)});
        EXPECT_EQ(rows.size(), 1u) << "sale lines of receipt " << bnumer << " line " << bns;
        return rows.empty() ? Row{} : rows.front();
    }
    void expectEveryLineUnderAHeaderOfItsDay() {
        auto stray = store().query(TestContext::kSales,
                                   "select * from venmo v where not exists (select 1 from vente "
                                   "h where h.anno = v.bannoc and h.numero = v.bnumer and "
                                   "date(h.dataor) = date(v.bdator))");
        for (Row& r : stray)
            ADD_FAILURE() << "receipt " << text(r["numsco"]) << " line " << text(r["numscons"])
                          << " of " << text(r["bdator"]) << " is under sale " << text(r["bnumer"])
                          << ", no header of its day";
    }
    void expectEveryLineMarked() {
        for (Row& r : waiting())
            EXPECT_EQ(text(r["aggiornogiacenza"]), "S") << "receipt " << text(r["bnumer"]);
    }
};

// An earlier run imported two days; some of its marks were lost; a new line of the later
// day arrives. The lines written before are only marked, and the new line goes on in the
// later day's header as if no mark had been lost.
struct LostMarks {
    const char* name;
    const char* where;
};
void PrintTo(const LostMarks& m, std::ostream* os) { *os << m.name; }

class LinesWrittenBefore : public SaleHeaderStore,
                           public ::testing::WithParamInterface<LostMarks> {};

TEST_P(LinesWrittenBefore, DoNotKeepANewLineFromTheLatestHeaderOfItsDay) {
    const Line earlier[] = {{"2025-03-09", 1, 1, "09:00:00"},
                            {"2025-03-09", 1, 2, "09:00:00"},
                            {"2025-03-10", 2, 1, "10:00:00"},
                            {"2025-03-10", 3, 1, "11:00:00"}};
    for (const Line& l : earlier) add(l);
    run();
    auto before = headers();
    ASSERT_EQ(before.size(), 2u);
    const double latest = num(before[1]["numero"]);
    ASSERT_EQ(text(before[1]["dataor"]), "2025-03-10");

    loseMarks(GetParam().where);
    add({"2025-03-10", 4, 1, "12:00:00"});
    run();

    EXPECT_EQ(headers().size(), 2u) << "no header for lines written before";
    EXPECT_EQ(sales().size(), std::size(earlier) + 1) << "nothing written twice";
    Row fresh = saleOf(4, 1);
    EXPECT_EQ(num(fresh["bnumer"]), latest);
    EXPECT_EQ(num(fresh["bns"]), 3) << "after the two lines the header had";
    expectEveryLineUnderAHeaderOfItsDay();
    expectEveryLineMarked();
}

INSTANTIATE_TEST_SUITE_P(
    ReceiptImport, LinesWrittenBefore,
    ::testing::Values(LostMarks{"FirstLineOfTheEarlierDay", "bnumer = 1 and bns = 1"},
                      LostMarks{"EveryLineOfTheEarlierDay", "bdator = '2025-03-09'"},
                      LostMarks{"EveryLine", "1 = 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A run stopped after the back office committed its first `k` lines and before the register
// kept their marks; the next run meets those lines again with the rest. The sales come out
// as the uninterrupted run (k = 0) makes them.
class StopBetweenCommits : public SaleHeaderStore, public ::testing::WithParamInterface<int> {};

TEST_P(StopBetweenCommits, NextRunEndsWithTheBooksOfAnUninterruptedRun) {
    const Line lines[] = {{"2025-03-09", 1, 1, "09:00:00"},
                          {"2025-03-09", 1, 2, "09:00:00"},
                          {"2025-03-10", 2, 1, "10:00:00"},
                          {"2025-03-10", 3, 1, "11:00:00"}};
    // Sale number and bns of each line after an uninterrupted run: one header per day.
    const int expected[][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
    const int k = GetParam();
    if (k > 0) {
        for (int n = 0; n < k; ++n) add(lines[n]);
        run();
        loseMarks("1 = 1");
    }
    for (int n = k; n < static_cast<int>(std::size(lines)); ++n) add(lines[n]);
    run();

    for (std::size_t n = 0; n < std::size(lines); ++n) {
        SCOPED_TRACE("receipt " + std::to_string(lines[n].bnumer) + " line " +
                     std::to_string(lines[n].bns));
        Row s = saleOf(lines[n].bnumer, lines[n].bns);
        EXPECT_EQ(num(s["bnumer"]), expected[n][0]);
        EXPECT_EQ(num(s["bns"]), expected[n][1]);
    }
    EXPECT_EQ(headers().size(), 2u);
    auto counter = store().query(TestContext::kMain,
                                 "select ultnum from numeri where tipo = 'VE' and anno = 2025");
    ASSERT_EQ(counter.size(), 1u);
    EXPECT_EQ(num(counter[0]["ultnum"]), 2) << "no sale number used up";
    expectEveryLineUnderAHeaderOfItsDay();
    expectEveryLineMarked();
}

INSTANTIATE_TEST_SUITE_P(ReceiptImport, StopBetweenCommits, ::testing::Values(0, 1, 2, 3),
                         [](const auto& info) {
                             return info.param == 0 ? std::string("NoStop")
                                                    : "AfterLine" + std::to_string(info.param);
                         });

// A line that cannot be imported at the head of the waiting lines decides nothing either:
// the good lines after it join the latest header of their day.
TEST_F(SaleHeaderStore, UnimportableFirstLineDoesNotKeepLinesFromTheLatestHeader) {
    add({"2025-03-10", 1, 1, "09:00:00"});
    run();
    addLine({{"bdator", "2025-03-09"},
             {"bnumer", 2},
             {"quantita", Value()},
             {"eanrig", "8001234567890"}});
    add({"2025-03-10", 3, 1, "10:00:00"});
    addArticle(100);
    addBarcode("8001234567890", 100);
    run();

    EXPECT_EQ(headers().size(), 1u) << "the header opened for the failing line is undone";
    Row s = saleOf(3, 1);
    EXPECT_EQ(num(s["bnumer"]), 1);
    EXPECT_EQ(num(s["bns"]), 2);
    expectEveryLineUnderAHeaderOfItsDay();
}

// A header that holds line number 32,767 takes no more lines: every line that would join it
// is refused with the same reason and waits, the lines after the first refused one and a card
// line too, and nothing is written for any of them.
TEST_F(SaleHeaderStore, AFullHeaderRefusesEveryLineThatWouldJoinIt) {
    add({"2025-03-10", 1, 1, "09:00:00"});
    run();
    ASSERT_EQ(sales().size(), 1u);
    store().exec(TestContext::kSales, "update venmo set bns = 32767");
    for (int bnumer : {2, 3, 4, 5}) {
        Row line{{"bnumer", bnumer}, {"bora", "10:00:00"}};
        if (bnumer == 4) line["tessera"] = "2000000000017";
        addLine(line);
    }
    run();

    EXPECT_EQ(sales().size(), 1u) << "nothing written into the full header";
    EXPECT_EQ(headers().size(), 1u);
    const std::string log = this->log();
    for (int bnumer : {2, 3, 4, 5}) {
        SCOPED_TRACE("receipt " + std::to_string(bnumer));
        EXPECT_NE(log.find("Scontrino " + std::to_string(bnumer) +
                           " riga 1 della cassa 1 non importato: line number of the sale 32768 "
                           "overflows 16 bits"),
                  std::string::npos)
            << log;
    }
    for (Row& r : waiting())
        EXPECT_EQ(text(r["aggiornogiacenza"]), num(r["bnumer"]) == 1 ? "S" : "N")
            << "receipt " << text(r["bnumer"]);
}

}  // namespace
}  // namespace qor3::testing
