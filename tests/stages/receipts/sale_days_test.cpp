// The days and years of a register's sales: which headers the day flag registers (a day
// closed while the back office was off, a day split over two headers, older history and
// later days left alone), and the year a sale is filed under around New Year.

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "app/register_chain.h"
#include "stages/receipts/receipt_store.h"

namespace qor3::testing {
namespace {

using values::Value;

class SaleDays : public ReceiptStore {
  protected:
    // A header of register 1 already in the sales database, without totals.
    void addHeader(int anno, int numero, const char* dataor, Value regis = Value()) {
        store().insert(TestContext::kSales, "vente",
                       {{"codutente", 1},
                        {"anno", anno},
                        {"numero", numero},
                        {"dataor", dataor},
                        {"agente", 1},
                        {"regis", regis}});
    }
    // A sale line that counts, already under header `numero` of `anno`.
    void addCountedLine(int anno, int numero, double totiva) {
        addSaleLine({{"bannoc", anno},
                     {"bnumer", numero},
                     {"numsco", 900 + numero},
                     {"tipmov", "AR"},
                     {"bflag2", " "},
                     {"iva", "22"},
                     {"totrig", totiva / 1.22},
                     {"totiva", totiva}});
    }
    void setCounter(int anno, int ultnum) {
        store().insert(TestContext::kMain, "numeri",
                       {{"codutente", 1}, {"anno", anno}, {"tipo", "VE"}, {"ultnum", ultnum}});
    }
    // A waiting line of register 1 with its own receipt number.
    void addWaiting(const char* day, int bnumer, double totrig, const char* bora = "10:00:00") {
        addLine({{"bdator", day}, {"bnumer", bnumer}, {"bora", bora}, {"totrig", totrig}});
    }
    void leaveFlag() { store().writeFile(TempStore::flagFilePath(1), ""); }
    void setClock(int y, int m, int d, int h, int mi) { t.clock.t = {y, m, d, h, mi, 0}; }

    Row header(int anno, int numero) {
        auto rows =
            store().query(TestContext::kSales, "select * from vente where anno = ? and numero = ?",
                          {Value(anno), Value(numero)});
        EXPECT_EQ(rows.size(), 1u) << "header " << numero << "/" << anno;
        return rows.empty() ? Row{} : rows.front();
    }
    Row headerOfDay(const char* day) {
        auto rows = store().query(TestContext::kSales, "select * from vente where dataor = ?",
                                  {Value(day)});
        EXPECT_EQ(rows.size(), 1u) << "header of " << day;
        return rows.empty() ? Row{} : rows.front();
    }
    double counter(int anno) {
        auto rows = store().query(TestContext::kMain,
                                  "select ultnum from numeri where tipo = 'VE' and anno = ?",
                                  {Value(anno)});
        EXPECT_EQ(rows.size(), 1u) << "counter of " << anno;
        return rows.empty() ? -1 : num(rows.front()["ultnum"]);
    }
    // The years and numbers of the sale lines of receipt `bnumer`.
    std::vector<std::pair<int, int>> saleOf(int bnumer) {
        std::vector<std::pair<int, int>> out;
        for (Row& r : store().query(TestContext::kSales,
                                    "select bannoc, bnumer from venmo where numsco = ? order by "
                                    "bns",
                                    {Value(bnumer)}))
            out.emplace_back(static_cast<int>(num(r["bannoc"])),
                             static_cast<int>(num(r["bnumer"])));
        return out;
    }
    std::string registeredLine(int numero, int anno, const char* day) {
        return "- Vendita " + std::to_string(numero) + "/" + std::to_string(anno) + " del " + day +
               " della cassa 1 registrata\r\n";
    }
    void expectRegistered(const Row& h, double totale) {
        EXPECT_EQ(text(h.at("regis")), "R");
        EXPECT_NEAR(num(h.at("totale")), totale, 1e-9);
    }
    void expectLeftAlone(const Row& h, const char* regis) {
        EXPECT_EQ(text(h.at("regis")), regis);
        EXPECT_TRUE(h.at("totale").isNull()) << "registered";
    }
};

// The day flag on 2025-03-10 (the fake clock's today): the headers that are seeded or that
// the run makes, and which of them it registers.
struct Seeded {
    int numero;
    const char* dataor;
    const char* regis;  // nullptr: Null
    double linesTotal;  // a line that counts already under it, when not 0
};
struct Waiting {
    const char* day;
    int bnumer;
    double totrig;
};
struct Registered {
    int numero;
    const char* dataor;
    double totale;
};
struct FlagCase {
    const char* name;
    std::vector<Seeded> seeded;
    std::vector<Waiting> waiting;
    std::vector<Registered> registered;  // in the order they are registered
    std::vector<int> leftAlone;          // seeded or made, with their regis kept
};
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class DayFlagCases : public SaleDays, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(DayFlagCases, RegisterEveryUnregisteredSaleFromTheLatestRegisteredDayToToday) {
    const FlagCase& c = GetParam();
    int last = 0;
    for (const Seeded& s : c.seeded) {
        addHeader(2025, s.numero, s.dataor, s.regis ? Value(s.regis) : Value());
        if (s.linesTotal != 0) addCountedLine(2025, s.numero, s.linesTotal);
        last = std::max(last, s.numero);
    }
    if (last > 0) setCounter(2025, last);
    for (const Waiting& w : c.waiting) addWaiting(w.day, w.bnumer, w.totrig);
    std::vector<Row> before = headers();
    leaveFlag();
    run();

    EXPECT_FALSE(store().fileExists(TempStore::flagFilePath(1)));
    const std::string log = this->log();
    std::size_t at = 0;
    for (const Registered& r : c.registered) {
        SCOPED_TRACE("sale " + std::to_string(r.numero));
        Row h = header(2025, r.numero);
        EXPECT_EQ(text(h["dataor"]), r.dataor);
        expectRegistered(h, r.totale);
        const std::size_t found = log.find(registeredLine(r.numero, 2025, r.dataor), at);
        EXPECT_NE(found, std::string::npos) << "in day order, then numero:\n" << log;
        if (found != std::string::npos) at = found;
    }
    for (int numero : c.leftAlone) {
        SCOPED_TRACE("sale " + std::to_string(numero));
        std::string regis = "<Null>";
        for (Row& b : before)
            if (num(b["numero"]) == numero) regis = text(b["regis"]);
        expectLeftAlone(header(2025, numero), regis.c_str());
        EXPECT_EQ(log.find("Sto registrando la vendita " + std::to_string(numero) + "."),
                  std::string::npos);
    }
    EXPECT_EQ(headers().size(), c.registered.size() + c.leftAlone.size());
}

INSTANTIATE_TEST_SUITE_P(
    SaleDays, DayFlagCases,
    ::testing::Values(
        // The register closed the 9th while the back office was off: its lines and its flag
        // wait for the 10th.
        FlagCase{"BackOfficeOffOnTheDayBefore",
                 {{1, "2025-03-08", "R", 0}},
                 {{"2025-03-09", 1, 12.20}, {"2025-03-09", 2, 2.44}},
                 {{2, "2025-03-09", 14.64}},
                 {1}},
        // Late lines of the 9th open a header of their own, and today's next lines another
        // one beside today's first header.
        FlagCase{"DaySplitOverTwoHeaders",
                 {{1, "2025-03-08", "R", 0}, {2, "2025-03-10", " ", 5.0}},
                 {{"2025-03-09", 1, 12.20}, {"2025-03-10", 2, 2.44}},
                 {{3, "2025-03-09", 12.20}, {2, "2025-03-10", 5.0}, {4, "2025-03-10", 2.44}},
                 {1}},
        // History before the latest registered day stays as it is, and the latest registered
        // header keeps its mark through the import.
        FlagCase{"OlderUnregisteredSaleIsLeftAlone",
                 {{1, "2025-03-05", nullptr, 3.0}, {2, "2025-03-09", "R", 0}},
                 {{"2025-03-10", 1, 12.20}},
                 {{3, "2025-03-10", 12.20}},
                 {1, 2}},
        // A register whose clock runs ahead wrote lines of tomorrow.
        FlagCase{"SaleOfALaterDayIsLeftAlone",
                 {},
                 {{"2025-03-10", 1, 12.20}, {"2025-03-11", 2, 2.44}},
                 {{1, "2025-03-10", 12.20}},
                 {2}}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines the register writes after it left its flag join the registered header of the day;
// the header is registered again, with them, by the next flag. A registered header that
// takes no lines keeps its mark.
TEST_F(SaleDays, LinesAfterTheFlagAreRegisteredByTheNextFlag) {
    addHeader(2025, 1, "2025-03-09", "R");
    setCounter(2025, 1);
    addWaiting("2025-03-10", 1, 12.20);
    leaveFlag();
    run();
    expectRegistered(header(2025, 2), 12.20);
    expectLeftAlone(header(2025, 1), "R");

    addWaiting("2025-03-10", 2, 2.44);
    run();
    EXPECT_EQ(text(header(2025, 2)["regis"]), " ") << "took lines since its registration";
    leaveFlag();
    run();
    expectRegistered(header(2025, 2), 14.64);
    expectLeftAlone(header(2025, 1), "R");
    EXPECT_EQ(headers().size(), 2u);
}

// Lines of the last days of a year imported on New Year's Day: a header of the old year with
// that year's next number, and one of the new year numbered from 1; each line carries its
// header's year, and the flag registers both with their own lines.
TEST_F(SaleDays, LinesOfTheOldYearImportedOnNewYearsDayAreFiledUnderTheOldYear) {
    setClock(2027, 1, 1, 8, 30);
    addHeader(2026, 40, "2026-12-18", "R");
    setCounter(2026, 40);
    addWaiting("2026-12-31", 1, 12.20);
    addWaiting("2026-12-31", 2, 2.44);
    addWaiting("2027-01-01", 3, 1.22);
    leaveFlag();
    run();

    Row old = headerOfDay("2026-12-31");
    EXPECT_EQ(num(old["anno"]), 2026);
    EXPECT_EQ(num(old["numero"]), 41);
    Row fresh = headerOfDay("2027-01-01");
    EXPECT_EQ(num(fresh["anno"]), 2027);
    EXPECT_EQ(num(fresh["numero"]), 1);
    EXPECT_EQ(counter(2026), 41);
    EXPECT_EQ(counter(2027), 1);
    const std::pair<int, int> expected[] = {{2026, 41}, {2026, 41}, {2027, 1}};
    for (int bnumer = 1; bnumer <= 3; ++bnumer) {
        SCOPED_TRACE("receipt " + std::to_string(bnumer));
        EXPECT_EQ(saleOf(bnumer), (std::vector<std::pair<int, int>>{expected[bnumer - 1]}));
    }
    expectRegistered(old, 14.64);
    expectRegistered(fresh, 1.22);
    EXPECT_NE(log().find(registeredLine(41, 2026, "2026-12-31")), std::string::npos) << log();
    EXPECT_NE(log().find(registeredLine(1, 2027, "2027-01-01")), std::string::npos) << log();
}

// A service that started on 31 December and runs past midnight: the lines of 1 January go
// under a header of 2027, later lines of that day join it (not the 2026 header), and the
// flag registers the last day of 2026 and the first of 2027.
TEST_F(SaleDays, RunAcrossNewYearFilesTheNewDayUnderTheNewYear) {
    setClock(2026, 12, 31, 23, 50);
    addHeader(2026, 7, "2026-12-30", "R");
    setCounter(2026, 7);
    addWaiting("2026-12-31", 1, 12.20, "23:40:00");
    run();
    setClock(2027, 1, 1, 0, 20);
    addWaiting("2026-12-31", 4, 1.00, "23:58:00");  // sent late by the register
    addWaiting("2027-01-01", 2, 2.44, "00:10:00");
    run();
    setClock(2027, 1, 1, 0, 30);
    addWaiting("2027-01-01", 3, 1.22, "00:25:00");
    run();
    setClock(2027, 1, 1, 21, 0);
    leaveFlag();
    run();

    EXPECT_EQ(headers().size(), 3u);
    Row old = headerOfDay("2026-12-31");
    EXPECT_EQ(num(old["anno"]), 2026);
    EXPECT_EQ(num(old["numero"]), 8);
    Row fresh = headerOfDay("2027-01-01");
    EXPECT_EQ(num(fresh["anno"]), 2027);
    EXPECT_EQ(num(fresh["numero"]), 1);
    EXPECT_EQ(counter(2026), 8);
    EXPECT_EQ(counter(2027), 1);
    EXPECT_EQ(saleOf(1), (std::vector<std::pair<int, int>>{{2026, 8}}));
    EXPECT_EQ(saleOf(4), (std::vector<std::pair<int, int>>{{2026, 8}})) << "joins 31 December";
    EXPECT_EQ(saleOf(2), (std::vector<std::pair<int, int>>{{2027, 1}}));
    EXPECT_EQ(saleOf(3), (std::vector<std::pair<int, int>>{{2027, 1}})) << "joins 1 January";
    expectRegistered(old, 13.20);
    expectRegistered(fresh, 3.66);
    expectLeftAlone(header(2026, 7), "R");
}

// The registrations of a flag stand or fall together, before the flag is deleted: one that
// fails leaves every header as it was and the flag in place, and once the cause is mended
// the next run registers them all.
struct Spoiled {
    const char* name;
    void (*spoil)(TempStore&);  // on the sales database
    void (*mend)(TempStore&);
    bool textInNumber;  // only a file's numeric field holds a text
};
void PrintTo(const Spoiled& s, std::ostream* os) { *os << s.name; }

class FailingRegistration : public SaleDays, public ::testing::WithParamInterface<Spoiled> {};

TEST_P(FailingRegistration, LeavesEveryHeaderAndTheFlagForTheNextRun) {
    if (GetParam().textInNumber) QOR3_FILES_ONLY("the server's integer fields hold no text");
    addHeader(2025, 1, "2025-03-09");
    addCountedLine(2025, 1, 12.20);
    addHeader(2025, 2, "2025-03-10");
    addCountedLine(2025, 2, 2.44);
    GetParam().spoil(store());
    leaveFlag();
    EXPECT_ANY_THROW(run());
    EXPECT_TRUE(store().fileExists(TempStore::flagFilePath(1)));
    for (Row& h : headers()) {
        SCOPED_TRACE(text(h["numero"]));
        EXPECT_TRUE(h["regis"].isNull());
        EXPECT_TRUE(h["totale"].isNull());
    }
    EXPECT_EQ(log().find("REGISTRATA"), std::string::npos) << "nothing registered:\n" << log();

    GetParam().mend(store());
    run();
    EXPECT_FALSE(store().fileExists(TempStore::flagFilePath(1)));
    expectRegistered(header(2025, 1), 12.20);
    expectRegistered(header(2025, 2), 2.44);
}

INSTANTIATE_TEST_SUITE_P(
    SaleDays, FailingRegistration,
    ::testing::Values(
        Spoiled{"HeaderRefusesTheWrite",
                [](TempStore& s) {
                    s.addRefusal(TestContext::kSales, "refuse", "BEFORE UPDATE OF regis ON vente",
                                 "NEW.numero = 2", "header locked");
                },
                [](TempStore& s) { s.dropRefusal(TestContext::kSales, "refuse"); }, false},
        Spoiled{"YearCannotBeRead",
                [](TempStore& s) {
                    s.exec(TestContext::kSales,
                           "UPDATE vente SET anno = 'duemila' WHERE numero = 2");
                },
                [](TempStore& s) {
                    s.exec(TestContext::kSales, "UPDATE vente SET anno = 2025 WHERE numero = 2");
                },
                true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qor3::testing
