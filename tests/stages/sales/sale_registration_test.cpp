// Registration of a day's sale: the lines that count, the VAT slots and the totals.

#include "stages/sales/sale_registration.h"

#include <gtest/gtest.h>

#include <limits>

#include "fixtures/test_context.h"
#include "values/dates.h"

namespace qor3::testing {
namespace {

using values::Value;

// Each test gets its own store. It inserts headers into vente and lines into venmo, adds rates
// when it needs codes beyond the context's own, calls registerDay() and then reads the header back
// from the store, so what it checks is what was written.
class SaleRegistration : public ::testing::Test {
  protected:
    TestContext t{1};
    // The day handed to registerPendingSales as today; headers dated later are left alone.
    const std::int32_t day = values::dayNumber({2025, 3, 10});

    // By default a header of register 1 for the day itself, with regis Null, meaning not yet
    // registered. dataor is passed on as the text given, so a test can use a time of day or a text
    // that is no date.
    void addHeader(int numero, const char* dataor = "2025-03-10", int agente = 1,
                   Value regis = Value()) {
        t.store.insert(TestContext::kSales, "vente",
                       {{"anno", 2025},
                        {"numero", numero},
                        {"agente", agente},
                        {"dataor", dataor},
                        {"regis", regis}});
    }
    // A sale line of sale 1 that counts unless a field says otherwise.
    void addLine(Row fields) {
        // These defaults meet each condition for a line to count, so a test overrides just the
        // field it is about.
        Row row{{"bannoc", 2025}, {"bnumer", 1},    {"tipmov", "AR"}, {"bflag2", " "},
                {"iva", "22"},    {"totrig", 10.0}, {"totiva", 12.2}};
        // An override replaces a default or adds a field such as bns. An explicit Value() stores
        // Null, which is not the same as keeping the default.
        for (auto& [k, v] : fields) row[k] = v;
        t.store.insert(TestContext::kSales, "venmo", row);
    }
    // Code and percentage are independent: the test of the eighth rate gives code "05" 4 %.
    void addRate(const char* code, int percent) {
        t.store.insert(TestContext::kMain, "aliquote", {{"codali", code}, {"perce", percent}});
    }
    void registerDay() {
        const std::int16_t cassa = 1;
        // As an argument, registerPendingSales has finished before logRegistered starts on its
        // result. cassa must equal the agente of the headers to be registered.
        logRegistered(*t.log, t.pump, cassa, registerPendingSales(t.office(), *t.log, cassa, day));
    }
    Row header(int numero = 1) {
        auto rows = t.store.query(TestContext::kSales, "select * from vente where numero = ?",
                                  {Value(numero)});
        // A fatal ASSERT cannot be used in a function that returns a value, so a wrong count is
        // only recorded, and the check below keeps rows[0] from being read when nothing was found.
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? Row{} : rows[0];
    }
};

double num(const Value& v) { return v.toDouble(); }

// A fresh store for one case of a table.
struct OneCase : SaleRegistration {
    // testing::Test leaves TestBody pure virtual; this empty override lets a test create the
    // fixture by hand, and the using declarations make its protected members reachable from there.
    void TestBody() override {}
    using SaleRegistration::addHeader;
    using SaleRegistration::addLine;
    using SaleRegistration::addRate;
    using SaleRegistration::header;
    using SaleRegistration::registerDay;
    using SaleRegistration::t;
};

// The first line of a rate decides its slot, not the code or the percentage. The second line with
// 22 joins slot 1: net 10.0 + 5.0 = 15.0, tax 2.2 + 1.1 = 3.3.
TEST_F(SaleRegistration, RatesFillSlotsInOrderOfFirstOccurrence) {
    addHeader(1);
    addLine({{"iva", "22"}, {"totrig", 10.0}, {"totiva", 12.2}});
    addLine({{"iva", "10"}, {"totrig", 20.0}, {"totiva", 22.0}});
    addLine({{"iva", "22"}, {"totrig", 5.0}, {"totiva", 6.1}});
    addLine({{"iva", "04"}, {"totrig", 10.0}, {"totiva", 10.4}});
    registerDay();

    Row h = header();
    const struct {
        const char* code;
        float net, tax;
    } slots[] = {{"22", 15.0f, 3.3f}, {"10", 20.0f, 2.0f}, {"04", 10.0f, 0.4f}, {"  ", 0, 0},
                 {"  ", 0, 0},        {"  ", 0, 0},        {"  ", 0, 0}};
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k + 1);
        const std::string n = "0" + std::to_string(k + 1);
        EXPECT_EQ(h["iva" + n].toText(), slots[k].code);
        EXPECT_EQ(static_cast<float>(num(h["imp" + n])), slots[k].net);
        EXPECT_FLOAT_EQ(static_cast<float>(num(h["ims" + n])), slots[k].tax);
    }
    // totale adds the lines' totiva, 12.2 + 22.0 + 6.1 + 10.4 = 50.7, while totimp and totiva add
    // up the slots: 15 + 20 + 10 = 45 and 3.3 + 2.0 + 0.4 = 5.7.
    EXPECT_NEAR(num(h["totale"]), 50.7, 1e-9);
    EXPECT_DOUBLE_EQ(num(h["totimp"]), 45.0);
    EXPECT_DOUBLE_EQ(num(h["totiva"]), 5.7);
    EXPECT_EQ(h["regis"].toText(), "R");

    const std::string log = t.logText();
    for (const char* line :
         {"Sto registrando la vendita 1. Attendere prego ...\r\n",
          "Calcolo i totali della vendita ...\r\n", "Vendita 1 REGISTRATA CON SUCCESSO.\r\n"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
    EXPECT_EQ(t.pump.yields, 2);
}

TEST_F(SaleRegistration, AnEighthRateIsLeftOutOfTheSummary) {
    const char* codes[] = {"01", "02", "03", "05", "06", "07", "08", "09"};
    int percent = 1;
    // Percentages follow the position in the list, so "08" is the seventh rate with 7 % and "09"
    // the eighth with 8 %.
    for (const char* c : codes) addRate(c, percent++);
    addHeader(1);
    for (const char* c : codes) addLine({{"iva", c}, {"totrig", 100.0}, {"totiva", 101.0}});
    registerDay();

    Row h = header();
    EXPECT_EQ(h["iva07"].toText(), "08");
    // Seven slots of 100.0 make 700, and their tax is 1 + 2 + ... + 7 = 28. All eight lines enter
    // the total, 8 x 101.0 = 808, so here totale exceeds totimp + totiva, which is 728.
    EXPECT_DOUBLE_EQ(num(h["totimp"]), 700.0) << "the line of the eighth rate is not in the slots";
    EXPECT_DOUBLE_EQ(num(h["totiva"]), 28.0);
    EXPECT_DOUBLE_EQ(num(h["totale"]), 808.0) << "but it is in the total";
}

TEST_F(SaleRegistration, HeaderWithoutLinesGetsEmptySlotsAndZeroTotals) {
    addHeader(4);
    registerDay();
    Row h = header(4);
    for (int k = 1; k <= 7; ++k) {
        SCOPED_TRACE(k);
        const std::string n = "0" + std::to_string(k);
        EXPECT_EQ(h["iva" + n].toText(), "  ");
        EXPECT_EQ(num(h["imp" + n]), 0);
        EXPECT_EQ(num(h["ims" + n]), 0);
    }
    EXPECT_EQ(num(h["totale"]), 0);
    EXPECT_EQ(num(h["totimp"]), 0);
    EXPECT_EQ(num(h["totiva"]), 0);
    EXPECT_EQ(h["regis"].toText(), "R");
    EXPECT_NE(t.logText().find("Vendita 4 REGISTRATA CON SUCCESSO.\r\n"), std::string::npos);
}

TEST_F(SaleRegistration, LinesThatDoNotCountAreIgnored) {
    addHeader(1);
    // The only line that counts in full. Most of the others would add 122.0 to totale if their one
    // deviating field were overlooked; a Null bflag2 is such a deviation, unlike the blank
    // default.
    addLine({{"totrig", 10.0}, {"totiva", 12.2}});
    addLine({{"tipmov", " "}, {"totrig", 100.0}, {"totiva", 122.0}});
    addLine({{"bflag2", "A"}, {"totrig", 100.0}, {"totiva", 122.0}});
    addLine({{"totiva", 0.0}, {"totrig", 100.0}});
    addLine({{"bflag2", Value()}, {"totrig", 100.0}, {"totiva", 122.0}});
    // This line does count, so rate 10 takes slot 2, but neither its net nor its totiva is added.
    // With the 50.0 totale would be 62.2.
    addLine({{"iva", "10"}, {"totrig", Value()}, {"totiva", 50.0}});
    addLine({{"bnumer", 2}, {"totrig", 100.0}, {"totiva", 122.0}});
    addLine({{"bannoc", 2024}, {"totrig", 100.0}, {"totiva", 122.0}});  // sale 1 of a year before
    registerDay();

    Row h = header();
    EXPECT_DOUBLE_EQ(num(h["totale"]), 12.2) << "a Null totrig keeps its total out";
    EXPECT_DOUBLE_EQ(num(h["totimp"]), 10.0);
    EXPECT_EQ(h["iva02"].toText(), "10") << "the rate of a line without totrig still takes a slot";
}

TEST_F(SaleRegistration, SlotSumsRoundHalvesToEven) {
    addRate("50", 50);
    addHeader(1);
    // Amounts exact in binary and in single precision: nets 1.25 + 0.875 = 2.125, tax 0.625.
    addLine({{"iva", "50"}, {"totrig", 1.25}, {"totiva", 1.875}});
    // "99" has no rate, so this line adds to the net only and the tax stays 1.25 x 50 / 100 =
    // 0.625.
    addLine({{"iva", "99"}, {"totrig", 0.875}, {"totiva", 0.875}});
    registerDay();
    Row h = header();
    // Both sums are exact ties at the third decimal. Rounding halves up would give 2.13 and 0.63.
    EXPECT_DOUBLE_EQ(num(h["totimp"]), 2.12);
    EXPECT_DOUBLE_EQ(num(h["totiva"]), 0.62);
}

// Headers of a later day, of another register, and before the latest registered one.
TEST_F(SaleRegistration, NoHeaderToRegisterWritesAndLogsNothing) {
    addHeader(1, "2025-03-08");
    // The latest registered header sets where registration starts, which is what keeps header 1
    // out.
    addHeader(2, "2025-03-09", 1, Value("R"));
    addHeader(3, "2025-03-11");
    addHeader(4, "2025-03-10", 2);
    registerDay();
    for (int numero : {1, 3, 4}) {
        SCOPED_TRACE(numero);
        EXPECT_TRUE(header(numero)["regis"].isNull());
        EXPECT_TRUE(header(numero)["totale"].isNull());
    }
    EXPECT_TRUE(header(2)["totale"].isNull()) << "a registered header is not registered again";
    EXPECT_EQ(t.logText().find("Sto registrando"), std::string::npos);
}

// A registered header whose day cannot be read does not decide where registration starts:
// the latest registered header with a day does.
TEST_F(SaleRegistration, RegistrationStartsFromTheLatestRegisteredHeaderWithADay) {
    addHeader(1, "2025-03-05");
    addHeader(2, "2025-03-07", 1, Value("R"));
    // This date must neither throw nor displace header 2 as the starting point; without that start
    // nothing would keep header 1 out.
    addHeader(3, "ieri", 1, Value("R"));
    addHeader(4, "2025-03-09");
    EXPECT_NO_THROW(registerDay());
    EXPECT_TRUE(header(1)["regis"].isNull()) << "before the latest registered day";
    EXPECT_EQ(header(4)["regis"].toText(), "R");
}

// A registered header dated after today (the register's clock once set ahead) does not keep
// the days up to today from being registered; it is not registered again either.
TEST_F(SaleRegistration, ARegisteredHeaderOfALaterDayDoesNotHoldBackToday) {
    addHeader(1, "2025-03-07", 1, Value("R"));
    addHeader(2, "2025-03-09");
    // If this date were taken as the latest registered day, headers 2 and 4 would lie before it
    // and stay unregistered.
    addHeader(3, "2099-01-01", 1, Value("R"));
    addHeader(4, "2025-03-10");
    registerDay();
    // One call registers both pending days, and the day passed in is itself included.
    EXPECT_EQ(header(2)["regis"].toText(), "R");
    EXPECT_EQ(header(4)["regis"].toText(), "R");
    EXPECT_TRUE(header(3)["totale"].isNull()) << "a header of a later day is left as it is";
}

// A line that counts but holds a value its field cannot take is left out of the summary and
// the totals, named in the log, and the day is registered with the other lines. A header
// stored with a time of day is found for its date.
TEST_F(SaleRegistration, LeavesOutALineWithAnUnusableValueAndRegistersTheDay) {
    const struct {
        const char* name;
        Row fields;
        const char* logged;
        bool textInNumber;  // only a file's numeric field holds a text
    } cases[] = {
        {"iva Null", {{"iva", Value()}}, "venmo.iva is Null", false},
        {"totiva not a number",
         {{"totiva", "12,20"}},
         "venmo.totiva \"12,20\" is not a number",
         true},
        {"totrig not a number",
         {{"totrig", "dieci"}},
         "venmo.totrig \"dieci\" is not a number",
         true},
        {"totrig not finite",
         {{"totrig", std::numeric_limits<double>::infinity()}},
         "venmo.totrig inf is not a finite number",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.textInNumber && TestContext::serverRun()) continue;
        // Each case needs a new store because sale 1 ends up registered, and a registered header
        // is not taken again.
        OneCase r;
        r.addRate("22", 22);
        r.addHeader(1, "2025-03-10 00:00:00");
        Row bad = c.fields;
        bad["bns"] = 1;
        r.addLine(bad);
        r.addLine({{"bns", 2}, {"totrig", 10.0}, {"totiva", 12.2}});
        EXPECT_NO_THROW(r.registerDay());
        Row h = r.header();
        EXPECT_EQ(h.at("regis"), Value("R"));
        EXPECT_NEAR(num(h.at("totale")), 12.2, 1e-9);
        EXPECT_DOUBLE_EQ(num(h.at("totimp")), 10.0);
        EXPECT_DOUBLE_EQ(num(h.at("totiva")), 2.2);
        const std::string log = r.t.logText();
        EXPECT_NE(log.find(std::string("Vendita 1 riga 1 esclusa dai totali: ") + c.logged),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Vendita 1 REGISTRATA CON SUCCESSO."), std::string::npos);
    }
}

}  // namespace
}  // namespace qor3::testing
