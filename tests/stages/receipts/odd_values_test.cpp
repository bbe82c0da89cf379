// Stores whose data is typed the way the engine allows: a value that a field cannot take
// holds back only its own record, days stored with a time of day are the same days, and the
// day's books add up with returns, points lines and lines sold without a code.

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>

#include "app/register_chain.h"
#include "run/register_status.h"
#include "stages/receipts/receipt_store.h"

namespace qor3::testing {
namespace {

using values::Value;

const std::string kNul13(13, '\0');
const double kInf = std::numeric_limits<double>::infinity();

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class OddValues : public ReceiptStore {
  protected:
    OddValues() : ReceiptStore(1) {
        store().writeFile("C:\\kelvo\\qor_art.exe", "");
        store().writeFile("C:\\kelvo\\qor_cli2.exe", "");
    }
    void addRegisterBarcode(const std::string& ean, Row fields = {}) {
        Row row{{"eanare", ean}, {"desart", "DA CASSA " + ean},
                {"przpub", 2.5}, {"ivart", 22},
                {"codrep", 3},   {"flagagg", "A"}};
        for (auto& [k, v] : fields) row[k] = v;
        store().insert(TempStore::registerPath(1), "codean", row);
    }
    void addInvoice(int numero, Row header = {}, Row line = {}) {
        Row h{{"fl1ts", "F"}, {"anno", 2025}, {"numero", numero}, {"codtipdoc", "FT"}};
        for (auto& [k, v] : header) h[k] = v;
        store().insert(TempStore::registerPath(1), "fatte", h);
        Row l{{"bnumer", numero}, {"bannoc", 2025}, {"codtipdoc", "FT"},
              {"bns", 1},         {"articoli", 5},  {"quantita", 1.0}};
        for (auto& [k, v] : line) l[k] = v;
        store().insert(TempStore::registerPath(1), "fatmo", l);
    }
    // The whole chain of register 1, as the cycle runs it.
    void runChain() { runRegisterChain(ctx(), 1); }
    std::vector<Row> registerRows(const char* table) {
        return store().query(TempStore::registerPath(1),
                             std::string("select * from ") + table + " order by {rowkey}");
    }
    std::vector<Row> invoices() {
        return store().query(TestContext::kMain, "select * from fatte order by numero");
    }
};

// Each kind of odd value in a receipt line, a register invoice and a register barcode, each
// followed by a good record: the good ones are imported, the odd ones logged (register,
// record, field, value) and left waiting, the day is registered and both loaders start. A
// second cycle within the hour does not log them again; an hour later it does.
struct OddCase {
    const char* name;
    std::optional<Row> line, invoiceHeader, invoiceLine, barcode;
    const char* field;  // named in every refusal of the case
};

class OddValueKinds : public OddValues, public ::testing::WithParamInterface<OddCase> {};

TEST_P(OddValueKinds, HoldBackOnlyTheirRecord) {
    const OddCase& c = GetParam();
    t.clock.t = {2025, 3, 10, 18, 0, 0};
    int odd = 0;
    if (c.line) {
        Row bad = *c.line;
        bad.try_emplace("bnumer", 1);
        addLine(bad);
        ++odd;
    }
    addLine({{"bnumer", 2}, {"totrig", 12.20}});
    if (c.invoiceHeader || c.invoiceLine) {
        addInvoice(7, c.invoiceHeader.value_or(Row{}), c.invoiceLine.value_or(Row{}));
        ++odd;
    }
    addInvoice(8);
    if (c.barcode) {
        addRegisterBarcode("8000000000017", *c.barcode);
        ++odd;
    }
    addRegisterBarcode("8000000000024");
    store().writeFile(TempStore::flagFilePath(1), "");

    runChain();

    const std::string first = log();
    EXPECT_EQ(count(first, "- ERRORE cassa"), 0) << first;
    // The good records.
    auto lines = sales();
    ASSERT_EQ(lines.size(), 1u) << first;
    EXPECT_EQ(num(lines[0]["numsco"]), 2);
    auto inv = invoices();
    ASSERT_EQ(inv.size(), 1u) << first;
    EXPECT_EQ(num(inv[0]["numero"]), 8);
    EXPECT_EQ(store().query(TestContext::kMain, "select * from codean").size(), 1u);
    // The day is registered and both loaders start.
    auto h = headers();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(text(h[0]["regis"]), "R");
    EXPECT_NE(first.find("REGISTRATA CON SUCCESSO"), std::string::npos);
    EXPECT_EQ(t.launcher.count("qor_art.exe"), 1);
    EXPECT_EQ(t.launcher.count("qor_cli2.exe"), 1);
    // The odd records wait, each named once.
    if (c.line) {
        EXPECT_EQ(text(waiting()[0]["aggiornogiacenza"]), "N");
        EXPECT_EQ(count(first, "Scontrino 1 riga "), 1) << first;
    }
    if (c.invoiceHeader || c.invoiceLine) {
        EXPECT_EQ(count(first, "- Fattura "), 1) << first;
    }
    if (c.barcode) {
        EXPECT_EQ(text(registerRows("codean")[0]["flagagg"]), "A");
        EXPECT_EQ(count(first, "- Barcode \"8000000000017\" della cassa 1 non importato: przpub"),
                  1)
            << first;
    }
    if (c.field) {
        EXPECT_EQ(count(first, c.field), odd) << first;
    }
    EXPECT_EQ(count(first, "non importat"), odd) << first;
    EXPECT_EQ(ctx().run.status[1].refusedToday, odd);

    // Again within the hour: nothing new in the log, nothing counted twice.
    t.clock.t = {2025, 3, 10, 18, 30, 0};
    runChain();
    const std::string second = log().substr(first.size());
    EXPECT_EQ(count(second, "non importat"), 0) << second;
    EXPECT_EQ(ctx().run.status[1].refusedToday, odd);
    // An hour later they are named again, still counted once.
    t.clock.t = {2025, 3, 10, 19, 0, 0};
    const std::size_t before = log().size();
    runChain();
    const std::string third = log().substr(before);
    EXPECT_EQ(count(third, "non importat"), odd) << third;
    EXPECT_EQ(ctx().run.status[1].refusedToday, odd);
    EXPECT_EQ(invoices().size(), 1u) << "never a second header";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OddValueKinds,
    ::testing::Values(OddCase{"TextThatIsNoNumber", Row{{"prezzo", "1,50"}}, Row{{"anno", "MMXXV"}},
                              std::nullopt, Row{{"przpub", "1,50"}}, nullptr},
                      OddCase{"EmptyText", Row{{"totrig", ""}}, Row{{"numero", ""}}, std::nullopt,
                              Row{{"przpub", ""}}, nullptr},
                      OddCase{"FractionInAWholeNumber", Row{{"bns", 2.5}}, Row{{"anno", 2025.5}},
                              Row{{"bns", 1.5}}, std::nullopt, "not a whole number"},
                      OddCase{"ValueOutOfRange", Row{{"tiporecord", 70000}}, Row{{"anno", 40000}},
                              std::nullopt, std::nullopt, "overflows 16 bits"},
                      OddCase{"NumberNotFinite", Row{{"quantita", kInf}}, Row{{"numero", kInf}},
                              std::nullopt, Row{{"przpub", kInf}}, "not a finite number"},
                      OddCase{"InvalidDate", Row{{"bdator", "2025-02-30"}}, std::nullopt,
                              std::nullopt, std::nullopt, "is not a date"},
                      OddCase{"InvoiceLineValueTheBackOfficeCannotTake", std::nullopt, std::nullopt,
                              Row{{"costof", "caro"}}, std::nullopt, "costof"}),
    [](const ::testing::TestParamInfo<OddCase>& info) { return std::string(info.param.name); });

// Fields that hold a number or a text keep a text: the operator's name and the keyed type.
TEST_F(OddValues, ATextInANumberOrTextFieldIsCopiedAsStored) {
    addLine({{"operatore", "MARIO"}, {"tipobattuta", "X"}});
    addLine({{"bnumer", 2}, {"operatore", 7}, {"tipobattuta", 3}});
    run();
    auto lines = sales();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["commesso"], Value("MARIO"));
    EXPECT_EQ(lines[0]["tipobattuta"], Value("X"));
    EXPECT_EQ(lines[1]["commesso"], Value(7));
    EXPECT_EQ(lines[1]["tipobattuta"], Value(3));
}

// A sales file made before commesso lost its numeric type refuses an operator's name there:
// that line is refused and waits, the next one is imported.
TEST_F(OddValues, AnOlderSalesFileRefusingATextRefusesOnlyThatLine) {
    store().exec(TestContext::kSales, "alter table venmo drop column commesso");
    store().exec(TestContext::kSales, "alter table venmo add column commesso INTEGER");
    addLine({{"bnumer", 1}, {"operatore", "MARIO"}});
    addLine({{"bnumer", 2}, {"operatore", 7}});
    EXPECT_NO_THROW(run());
    auto lines = sales();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(num(lines[0]["numsco"]), 2);
    EXPECT_EQ(text(waiting()[0]["aggiornogiacenza"]), "N");
    EXPECT_NE(log().find("Scontrino 1 riga 1 della cassa 1 non importato: commesso: wrong type"),
              std::string::npos)
        << log();
}

// A header and a sale line that another writer stored with a time of day are of their date:
// the line already there is only marked, the new line joins the header, and the day flag
// registers it.
TEST_F(OddValues, DaysStoredWithATimeOfDayAreTheSameDays) {
    store().insert(
        TestContext::kSales, "vente",
        {{"anno", 2025}, {"agente", 1}, {"numero", 4}, {"dataor", "2025-03-10 00:00:00"}});
    addSaleLine({{"bnumer", 4},
                 {"bdator", "2025-03-10 00:00:00"},
                 {"numsco", 1},
                 {"numscons", 1},
                 {"eanrig", "8009999999999"},
                 {"colli", 1.0},
                 {"prezzo", 1.22},
                 {"totiva", 1.22},
                 {"totrig", 1.0},
                 {"tipmov", "AR"},
                 {"bflag2", " "},
                 {"iva", "22"}});
    store().insert(TestContext::kMain, "numeri",
                   {{"codutente", 1}, {"anno", 2025}, {"tipo", "VE"}, {"ultnum", 4}});
    addLine({{"bnumer", 1}, {"bns", 1}});  // the line stored above
    addLine({{"bnumer", 2}, {"bns", 1}, {"totrig", 2.44}});
    store().writeFile(TempStore::flagFilePath(1), "");
    run();

    auto h = headers();
    ASSERT_EQ(h.size(), 1u) << "no second header of the day";
    EXPECT_EQ(text(h[0]["regis"]), "R");
    auto lines = sales();
    ASSERT_EQ(lines.size(), 2u) << "no duplicate of the stored line";
    EXPECT_EQ(num(lines[1]["bnumer"]), 4);
    EXPECT_EQ(num(lines[1]["bns"]), 2);
    EXPECT_EQ(text(lines[1]["bdator"]), "2025-03-10") << "days are written without a time";
    EXPECT_NEAR(num(h[0]["totale"]), 3.66, 1e-9);
    for (Row& r : waiting()) EXPECT_EQ(text(r["aggiornogiacenza"]), "S");
    EXPECT_EQ(log().find("dati diversi"), std::string::npos) << log();
}

// Two points lines of one receipt on one card are two bookings; the card movement keeps one
// record per card, day, receipt, register and type.
TEST_F(OddValues, TwoPointsLinesOnOneCardBookBoth) {
    store().insert(TestContext::kMain, "clienti",
                   {{"codice", 1}, {"tessera", "CARD1"}, {"punticum", 1000}, {"puntisca", 200}});
    addLine(
        {{"bnumer", 1}, {"bns", 1}, {"tiporecord", 23}, {"tessera", "CARD1"}, {"quantita", 30.0}});
    addLine(
        {{"bnumer", 1}, {"bns", 2}, {"tiporecord", 23}, {"tessera", "CARD1"}, {"quantita", 20.0}});
    run();
    auto c = store().query(TestContext::kMain, "select * from clienti");
    EXPECT_EQ(num(c[0]["punticum"]), 1050);
    EXPECT_EQ(num(c[0]["puntisal"]), 850);
    EXPECT_EQ(store().query(TestContext::kLoyalty, "select * from movtessere").size(), 1u);
    EXPECT_EQ(sales().size(), 2u);
}

// A day with returns at two rates: the returns lower each slot's net and tax, and totimp +
// totiva is totale to the cent. By hand: 22 %: 10.00 - 2.00 = 8.00 net, 1.76 tax; 10 %:
// 10.00 - 1.00 = 9.00 net, 0.90 tax; totale 12.20 - 2.44 + 11.00 - 1.10 = 19.66.
TEST_F(OddValues, ReturnsLowerTheVatSummary) {
    addLine({{"bnumer", 1}, {"codrep", 3}, {"totrig", 12.20}});
    addLine({{"bnumer", 2}, {"codrep", 3}, {"totrig", -2.44}, {"quantita", -1.0}});
    addLine({{"bnumer", 3}, {"codrep", 2}, {"totrig", 11.00}});
    addLine({{"bnumer", 4}, {"codrep", 2}, {"totrig", -1.10}, {"quantita", -1.0}});
    store().writeFile(TempStore::flagFilePath(1), "");
    run();
    auto h = headers();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(text(h[0]["iva01"]), "22");
    EXPECT_NEAR(num(h[0]["imp01"]), 8.00, 1e-5);
    EXPECT_NEAR(num(h[0]["ims01"]), 1.76, 1e-5);
    EXPECT_EQ(text(h[0]["iva02"]), "10");
    EXPECT_NEAR(num(h[0]["imp02"]), 9.00, 1e-5);
    EXPECT_NEAR(num(h[0]["ims02"]), 0.90, 1e-5);
    EXPECT_DOUBLE_EQ(num(h[0]["totimp"]), 17.00);
    EXPECT_DOUBLE_EQ(num(h[0]["totiva"]), 2.66);
    EXPECT_NEAR(num(h[0]["totale"]), 19.66, 1e-9);
    EXPECT_NEAR(num(h[0]["totimp"]) + num(h[0]["totiva"]), num(h[0]["totale"]), 0.005);
}

// A line sold without a code whose description matches no barcode lands at its keyed
// department's rate: department 2 at 10 %, costs equal to its price, and the day's summary
// counts it in the 10 % slot.
TEST_F(OddValues, ALineWithoutACodeLandsAtItsDepartmentsRate) {
    addLine({{"eanrig", kNul13},
             {"descrizione", "REPARTO BEVANDE"},
             {"codrep", 2},
             {"prezzo", 5.50},
             {"totrig", 5.50}});
    store().writeFile(TempStore::flagFilePath(1), "");
    run();
    auto lines = sales();
    ASSERT_EQ(lines.size(), 1u);
    Row& l = lines[0];
    EXPECT_EQ(num(l["codrep"]), 2);
    EXPECT_EQ(text(l["iva"]), "10");
    EXPECT_DOUBLE_EQ(num(l["totrig"]), 5.00);
    EXPECT_FLOAT_EQ(static_cast<float>(num(l["costof"])), 5.50f);
    EXPECT_FLOAT_EQ(static_cast<float>(num(l["cosmp"])), 5.50f);
    EXPECT_EQ(num(l["articoli"]), 0);
    EXPECT_DOUBLE_EQ(num(l["quantita"]), 0);
    EXPECT_EQ(text(l["unitam"]), "PZ");
    EXPECT_EQ(text(l["codafo"]), ".");
    EXPECT_EQ(text(l["desgru"]), " ");
    auto h = headers();
    EXPECT_EQ(text(h[0]["iva01"]), "10");
    EXPECT_NEAR(num(h[0]["imp01"]), 5.00, 1e-5);
    EXPECT_NEAR(num(h[0]["ims01"]), 0.50, 1e-5);
}

// The register's latest header cannot be read: the lines that would continue it wait, the
// header is named once, and lines of another day still go under a header of their own
// when the header's day is known.
struct HeaderCase {
    const char* name;
    Row header;
    std::size_t imported;  // of two lines of the header's day and one of the day after
    bool textInNumber;     // only a file's numeric field holds a text
};
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class UnreadableHeader : public OddValues, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(UnreadableHeader, HoldsBackTheLinesThatWouldJoinIt) {
    if (GetParam().textInNumber) QOR3_FILES_ONLY("the server's numeric fields hold no text");
    Row h = GetParam().header;
    h["anno"] = 2025;
    h["agente"] = 1;
    store().insert(TestContext::kSales, "vente", h);
    addLine({{"bnumer", 1}, {"bdator", "2025-03-09"}});
    addLine({{"bnumer", 2}, {"bdator", "2025-03-10"}});
    addLine({{"bnumer", 3}, {"bdator", "2025-03-09"}});
    EXPECT_NO_THROW(run());
    const std::string text = log();
    EXPECT_EQ(count(text, "illeggibile"), 1) << text;
    EXPECT_EQ(sales().size(), GetParam().imported) << text;
    EXPECT_EQ(waiting()[0].at("aggiornogiacenza"), Value("N"));
    EXPECT_NE(text.find("- Fine travaso scontrini 1"), std::string::npos);
    EXPECT_EQ(ctx().run.status[1].refusedToday, static_cast<long>(3 - GetParam().imported));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, UnreadableHeader,
    ::testing::Values(
        HeaderCase{"NumeroUnreadable", {{"numero", "X"}, {"dataor", "2025-03-09"}}, 1, true},
        HeaderCase{"DataorUnreadable", {{"numero", 4}, {"dataor", "ieri"}}, 0, false}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// A receipt line that the duplicate check finds, but whose stored sale line holds another
// code or quantity, is marked as before and named in the log.
TEST_F(OddValues, ADuplicateThatDiffersIsLogged) {
    addSaleLine({{"eanrig", "8001111111111"}, {"colli", 3.0}, {"prezzo", 1.22}, {"totiva", 1.22}});
    addLine({{"bnumer", 5}, {"bns", 2}});
    run();
    EXPECT_EQ(sales().size(), 1u);
    EXPECT_EQ(text(waiting()[0]["aggiornogiacenza"]), "S");
    EXPECT_NE(
        log().find(
            "Scontrino 5 riga 2 della cassa 1 gi\xE0 importato con dati diversi: "  // Windows-1252
            ""
            "eanrig \"8009999999999\" invece di \"8001111111111\", quantita 1 "
            "invece di 3"),
        std::string::npos)
        << log();
}

}  // namespace
}  // namespace qor3::testing
