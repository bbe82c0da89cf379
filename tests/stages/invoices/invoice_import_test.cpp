/*
 * Seeds invoices and their lines in one register's temporary store, runs the import, and compares
 * what it left in the back-office tables with what is expected. The tests work through the
 * Invoices helpers: the add functions fill the stores, run() calls the invoice import and then the
 * receipt steps, and the readers query the result. Because both steps run in sequence, the receipt
 * import's first log line serves as proof that control got past the invoices. The stores, the log
 * and the register's status last for the whole test, so a second run() meets what the first one
 * left behind.
 */
#include "stages/invoices/invoice_import.h"

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/register_chain.h"
#include "db/db_error.h"
#include "fixtures/log_lines.h"
#include "fixtures/test_context.h"
#include "values/text.h"
#include "values/value.h"

namespace qor3 {
namespace {

using testing::Row;
using testing::TempStore;
using testing::TestContext;
using values::Value;

// The first line the receipt import writes: the hand-off happened.
constexpr const char* kReceiptImportLine =
    "Controllo se ci sono scontrini da importare dalle casse";

// One register (127.0.0.1) on the standard store.
struct Invoices {
    // A register invoice of type "FT" in 2025, marked for import, with `extra` on top.
    void addInvoice(const Value& numero, Row extra = {}) {
        // try_emplace leaves a key that `extra` already holds, so passing {"anno", 2024} replaces
        // the default year. The number is assigned instead, so the argument wins over an entry in
        // `extra`.
        extra.try_emplace("anno", 2025);
        extra.try_emplace("codtipdoc", "FT");
        extra.try_emplace("fl1ts", "F");
        extra["numero"] = numero;
        t.store.insert(reg, "fatte", extra);
    }
    // A line belongs to an invoice through bnumer, bannoc and codtipdoc together. A test that
    // changes the year or type of the header must pass the same change here, or the line belongs
    // to another invoice and is not copied with it.
    void addLine(const Value& numero, const Value& bns, Row extra = {}) {
        extra.try_emplace("bannoc", 2025);
        extra.try_emplace("codtipdoc", "FT");
        extra.try_emplace("articoli", 5);
        extra.try_emplace("descrizione", "riga " + bns.debugString());
        extra["bnumer"] = numero;
        extra["bns"] = bns;
        t.store.insert(reg, "fatmo", extra);
    }
    // Counters are written to the main store, not to the register. Rows go in under codutente 1,
    // and the tests find them again by the order in which they were added.
    void addCounter(const std::string& tipo, int anno, int ultnum) {
        t.store.insert(TestContext::kMain, "numeri",
                       {{"codutente", 1}, {"anno", anno}, {"tipo", tipo}, {"ultnum", ultnum}});
    }

    // Sorting by row key gives the rows in the order they were written, so tests can address them
    // by index: rows seeded in the main store come first, then the imported ones in copying order.
    std::vector<Row> headers() {
        return t.store.query(TestContext::kMain, "select * from fatte order by {rowkey}");
    }
    std::vector<Row> lines() {
        return t.store.query(TestContext::kMain, "select * from fatmo order by {rowkey}");
    }
    std::vector<Row> counters() {
        return t.store.query(TestContext::kMain, "select * from numeri order by {rowkey}");
    }
    // Joins both register tables into one list, headers first, so that a single comparison before
    // and after a run shows whether anything changed at the register.
    std::vector<Row> registerRows() {
        auto rows = t.store.query(reg, "select * from fatte order by {rowkey}");
        for (auto& r : t.store.query(reg, "select * from fatmo order by {rowkey}"))
            rows.push_back(r);
        return rows;
    }
    // Keeps the row order instead of sorting, so a comparison also checks the order in which the
    // lines were written.
    std::vector<double> lineNumbers() {
        std::vector<double> bns;
        for (auto& r : lines()) bns.push_back(r.at("bns").toDouble());
        return bns;
    }

    // The import and the receipt import after it, as a register's chain runs them.
    void run(std::int16_t i = 1) {
        // An exception from here or from the import leaves run() before the receipt steps start.
        // Tests of failures rely on this when they expect no hand-off.
        Turn turn = turnOf(ctx, i);
        runInvoiceImport(ctx, turn);
        (void)runReceiptSteps(ctx, turn);
    }
    // Counts over the whole log of the test, so the figure adds up across runs: two complete runs
    // give 2.
    int handOffs() { return testing::countLine(t.logText(), kReceiptImportLine); }

    // Must stay above `ctx`: members are initialised in declaration order, and the reference is
    // bound by dereferencing a pointer held in `t`.
    TestContext t{1};
    Context& ctx = *t.ctx;
    const std::string reg = TempStore::registerPath(1);
};

// GoogleTest builds a new fixture object for every test, so each starts with its own TestContext.
// The leading :: is required, because inside qor3 the plain name `testing` finds qor3::testing.
class InvoiceImportTest : public ::testing::Test, protected Invoices {};

TEST_F(InvoiceImportTest, CopiesTheHeaderFieldByField) {
    // Several inputs are chosen to differ from the expected result, so that a plain copy would
    // fail: codutente 9 becomes 1, dataUs 1999-01-01 gives way to datafa, and colli 7 and peso 8.5
    // become 0. VAT slots 1 and 3 are filled while slot 2 is zero and blank, which shows that
    // slots keep their position and are not closed up. Slots from 4 on are not given and are
    // expected Null.
    addInvoice(12, {{"codutente", 9},
                    {"dataor", "2025-03-07"},
                    {"ora", "10:11:12"},
                    {"cliente", 321},
                    {"dsccliente", "ROSSI MARIO"},
                    {"codsede", 2},
                    {"dscsede", Value()},
                    {"codlis", 1},
                    {"regis", " "},
                    {"commesso", 4},
                    {"annofa", 2025},
                    {"numfa", 12},
                    {"datafa", "2025-03-08"},
                    {"causa", "VENDITA"},
                    {"spese", 1.5},
                    {"bolli", 2.0},
                    {"agente", 3},
                    {"codpagamento", "RB30"},
                    {"tipodoc", "F"},
                    {"totale", 122.0},
                    {"totimp", 100.0},
                    {"totiva", 22.0},
                    {"dataUs", "1999-01-01"},
                    {"oraUs", "08:00:00"},
                    {"aspetto", "SCATOLA"},
                    {"porto", "FRANCO"},
                    {"acura", "MITTENTE"},
                    {"colli", 7},
                    {"peso", 8.5},
                    {"note", "del cliente"},
                    {"omaggio", 1},
                    {"imp01", 50.0},
                    {"iva01", "22"},
                    {"ims01", 11.0},
                    {"imp03", 50.0},
                    {"iva03", "22"},
                    {"ims03", 11.0},
                    {"imp02", 0.0},
                    {"iva02", "  "},
                    {"ims02", 0.0}});
    run();

    auto h = headers();
    // Stops the test here if the row is missing, since h[0] below would read past the end of an
    // empty vector.
    ASSERT_EQ(h.size(), 1u);
    const Row& r = h[0];
    const struct {
        const char* field;
        Value expected;
    } expected[] = {
        {"codutente", 1},  // companyCode, not the register's
        {"anno", 2025},
        {"numero", 12},
        {"codtipdoc", "FT"},
        {"dataor", "2025-03-07"},
        {"ora", "10:11:12"},
        {"cliente", 321},
        {"dsccliente", "ROSSI MARIO"},
        {"codsede", 2},
        {"dscsede", Value()},
        {"codlis", 1},
        {"fl1ts", "F"},
        {"regis", " "},
        {"commesso", 4},
        {"annofa", 2025},
        {"numfa", 12},
        {"datafa", "2025-03-08"},
        {"causa", "VENDITA"},
        {"spese", 1.5},
        {"bolli", 2.0},
        {"agente", 3},
        {"codpagamento", "RB30"},
        {"tipodoc", "F"},
        {"dataUs", "2025-03-08"},  // from datafa
        {"colli", 0.0},
        {"peso", 0.0},
        {"note", "."},
        {"omaggio", 0.0},
        {"totale", 122.0},
        {"totimp", 100.0},
        {"totiva", 22.0},
        {"imp01", 50.0},
        {"iva01", "22"},
        {"ims01", 11.0},
        {"imp02", 0.0},
        {"iva02", "  "},
        {"ims02", 0.0},
        {"imp03", 50.0},
        {"iva03", "22"},
        {"ims03", 11.0},
        {"imp04", Value()},
        {"iva04", Value()},
        {"ims07", Value()},
        {"fatturadascontrino", "C"},
        // Not carried over: the table's defaults.
        {"oraUs", ""},
        {"aspetto", ""},
        {"porto", ""},
        {"acura", ""},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.field);
        // Some names in the table are in mixed case, such as dataUs, while the row is searched
        // under lower-case keys. The count check that follows reports a missing column as a test
        // failure under its name, where at() would throw.
        const std::string name = values::lowerAscii(e.field);
        ASSERT_TRUE(r.count(name));
        EXPECT_EQ(r.at(name), e.expected);
    }
}

TEST_F(InvoiceImportTest, CopiesEachLineWithItsArticleAndUnit) {
    // The two barcodes have different lengths, 8 and 13 characters, so that both the short and the
    // full form are looked up. Their articles differ as well, 1234 and 4321, so a match on the
    // wrong row would show.
    t.store.insert(TestContext::kMain, "codean", {{"eanare", "80012345"}, {"codare", 1234}});
    t.store.insert(TestContext::kMain, "codean", {{"eanare", "8009999000017"}, {"codare", 4321}});
    struct Case {
        const char* name;
        Row line;
        Value articoli;
        Value unitam;
    };
    // The cases separate article 0, which asks for a barcode lookup, from Null, which does not:
    // with the same known barcode, 0 becomes 1234 while Null stays Null. For the unit, Null, empty
    // and all-blank texts become "PZ", but "  KG " keeps its blanks, so blanks matter only for the
    // test of emptiness and are not trimmed from the copy.
    const std::vector<Case> cases = {
        {"article 0, 8-digit barcode in codean",
         {{"articoli", 0}, {"eanrig", "80012345"}},
         1234,
         "PZ"},
        {"article 0, 13-character barcode in codean",
         {{"articoli", 0}, {"eanrig", "8009999000017"}},
         4321,
         "PZ"},
        {"article 0, barcode not in codean",
         {{"articoli", 0}, {"eanrig", "8000000000000"}},
         0,
         "PZ"},
        {"article 0 without a barcode", {{"articoli", 0}, {"eanrig", Value()}}, 0, "PZ"},
        {"article 77 keeps its code", {{"articoli", 77}, {"eanrig", "80012345"}}, 77, "PZ"},
        {"article Null stays Null", {{"articoli", Value()}, {"eanrig", "80012345"}}, Value(), "PZ"},
        {"unit with blanks at its ends is copied as stored", {{"unitam", "  KG "}}, 5, "  KG "},
        {"blank unit", {{"unitam", "   "}}, 5, "PZ"},
        {"empty unit", {{"unitam", ""}}, 5, "PZ"},
        {"Null unit", {{"unitam", Value()}}, 5, "PZ"},
    };
    int numero = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets an invoice of its own, numbered from 1, with a single line numbered 1.
        // Sharing one invoice would make the lines collide on their key.
        ++numero;
        addInvoice(numero);
        Row line = c.line;
        // Stores an explicit Null where the case names no unit, so the result does not depend on a
        // default of the table.
        line.try_emplace("unitam", Value());
        addLine(numero, 1, line);
    }
    run();

    auto rows = lines();
    ASSERT_EQ(rows.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        // Confirms that row k is the line of case k before its values are compared: case 0 is
        // invoice 1, case 1 is invoice 2, and so on. It holds because invoices are copied in the
        // order they stand at the register.
        EXPECT_EQ(rows[k].at("bnumer").toDouble(), static_cast<double>(k + 1));
        EXPECT_EQ(rows[k].at("articoli"), cases[k].articoli);
        EXPECT_EQ(rows[k].at("unitam"), cases[k].unitam);
    }
}

TEST_F(InvoiceImportTest, LooksUpTheArticleByTheBarcodeOn13Characters) {
    t.store.insert(TestContext::kMain, "codean", {{"eanare", "80012345"}, {"codare", 1234}});
    addInvoice(1);
    addLine(1, 1, {{"articoli", 0}, {"eanrig", "80012345"}});
    addInvoice(2);
    addLine(2, 1, {{"articoli", 77}, {"eanrig", "8009999000017"}});  // not looked up
    run();
    const auto rows = lines();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("articoli").toDouble(), 1234);  // "80012345" padded to 13
    EXPECT_EQ(rows[1].at("articoli").toDouble(), 77);
}

TEST_F(InvoiceImportTest, CopiesTheLineFieldByField) {
    addInvoice(3);
    // Two values must not come through as given: codute 9 is replaced by the company's 1, and
    // colli 99 by the quantity 2.5. The year in annobo is 2024 on purpose, since with 2025 a
    // mix-up with bannoc would go unnoticed.
    addLine(3, 2, {{"codute", 9},        {"bdator", "2025-03-08"},
                   {"articoli", 55},     {"unitam", "KG"},
                   {"imballo", 6.0},     {"costof", 1.25},
                   {"cosmp", 1.3},       {"quantita", 2.5},
                   {"bflag1", "X"},      {"bflag2", "Y"},
                   {"tipmov", "AR"},     {"descrizione", "MELE"},
                   {"iva", "04"},        {"prezzo", 2.0},
                   {"totrig", 4.81},     {"totaleivato", 5.0},
                   {"eanrig", "8001"},   {"colli", 99.0},
                   {"codafo", "F1"},     {"scopro", 1.0},
                   {"przpro", 1.9},      {"sconto", Value()},
                   {"commesso", 4},      {"dsccolore", "ROSSO"},
                   {"taglia", "M"},      {"desfor", "FORNITORE"},
                   {"desgru", "FRUTTA"}, {"annobo", 2024},
                   {"numbo", 8},         {"databo", "2024-12-01"},
                   {"provvi", 0.5},      {"codrep", 1}});
    run();

    auto rows = lines();
    ASSERT_EQ(rows.size(), 1u);
    const Row& r = rows[0];
    const struct {
        const char* field;
        Value expected;
    } expected[] = {
        {"codute", 1},        {"bnumer", 3},
        {"bannoc", 2025},     {"codtipdoc", "FT"},
        {"bns", 2},           {"bdator", "2025-03-08"},
        {"articoli", 55},     {"unitam", "KG"},
        {"imballo", 6.0},     {"costof", 1.25},
        {"cosmp", 1.3},       {"quantita", 2.5},
        {"bflag1", "X"},      {"bflag2", "Y"},
        {"tipmov", "AR"},     {"descrizione", "MELE"},
        {"iva", "04"},        {"prezzo", 2.0},
        {"totrig", 4.81},     {"totaleivato", 5.0},
        {"eanrig", "8001"},   {"colli", 2.5},  // the quantity, not the register's colli
        {"codafo", "F1"},     {"scopro", 1.0},
        {"przpro", 1.9},      {"sconto", Value()},
        {"commesso", 4},      {"dsccolore", "ROSSO"},
        {"taglia", "M"},      {"desfor", "FORNITORE"},
        {"desgru", "FRUTTA"}, {"annobo", 2024},
        {"numbo", 8},         {"databo", "2024-12-01"},
        {"provvi", 0.5},      {"codrep", 1},
    };
    // The names in this table are already in lower case, so they serve directly as row keys.
    for (const auto& e : expected) {
        SCOPED_TRACE(e.field);
        ASSERT_TRUE(r.count(e.field));
        EXPECT_EQ(r.at(e.field), e.expected);
    }
}

TEST_F(InvoiceImportTest, AddsOnlyTheLinesTheBackOfficeLacks) {
    addInvoice(12);
    for (int bns : {1, 2, 3}) addLine(12, bns);
    // The back office holds line 2 of that invoice, but no header.
    t.store.insert(TestContext::kMain, "fatmo",
                   {{"bnumer", 12},
                    {"bannoc", 2025},
                    {"codtipdoc", "FT"},
                    {"bns", 2},
                    {"descrizione", "gia presente"}});
    // Lines of other invoices at the register are not part of it.
    addLine(12, 4, {{"codtipdoc", "FD"}});
    // Each of these three strays differs from invoice 12/2025 FT in one part of the key, here the
    // year. Their line numbers 4 to 6 are not used elsewhere, so a stray that was copied would
    // raise the row count.
    addLine(12, 5, {{"bannoc", 2024}});
    addLine(13, 6);
    run();

    EXPECT_EQ(headers().size(), 1u);
    auto rows = lines();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].at("descrizione"), Value("gia presente"));
    EXPECT_EQ(rows[1].at("bns").toDouble(), 1);
    EXPECT_EQ(rows[2].at("bns").toDouble(), 3);
}

// A header already held settles the matter for the whole invoice: its lines stay out although the
// back office has none of them, and the counter stays at 5 although 12 is higher. This differs
// from the case where only a line is held, in which the header and the remaining lines are added.
TEST_F(InvoiceImportTest, LeavesAnInvoiceTheBackOfficeHoldsAlone) {
    addCounter("FT", 2025, 5);
    addInvoice(12, {{"dsccliente", "NUOVO"}});
    addLine(12, 1);
    addLine(12, 2);
    t.store.insert(TestContext::kMain, "fatte",
                   {{"numero", 12},
                    {"anno", 2025},
                    {"codtipdoc", "FT"},
                    {"dsccliente", "VECCHIO"},
                    {"codutente", 7}});  // codutente is not part of the key
    run();

    auto h = headers();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].at("dsccliente"), Value("VECCHIO"));
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(counters()[0].at("ultnum").toDouble(), 5);
}

TEST_F(InvoiceImportTest, TellsInvoicesApartByNumberYearAndType) {
    t.store.insert(TestContext::kMain, "fatte",
                   {{"numero", 12}, {"anno", 2025}, {"codtipdoc", "FT"}});
    addInvoice(12, {{"codtipdoc", "FD"}});  // another type
    addInvoice(12, {{"anno", 2024}});       // another year
    addInvoice(13);                         // another number
    addInvoice(12);                         // the one held
    addInvoice(14, {{"fl1ts", "X"}});       // not marked for import
    addInvoice(15, {{"fl1ts", "f"}});       // marks are whole, exact texts
    run();

    std::vector<std::string> keys;
    // The key is written as number/year type, in row order. The seeded 12/2025 FT comes first,
    // followed by the three new invoices in the order they were added at the register; 14 and 15
    // are absent because their marks are not exactly "F".
    for (auto& r : headers())
        keys.push_back(r.at("numero").toText() + "/" + r.at("anno").toText() + " " +
                       r.at("codtipdoc").toText());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"12/2025 FT", "12/2025 FD", "12/2024 FT", "13/2025 FT"}));
}

// Two documents of one number and year but of two types are two invoices, each with all
// its lines; each copied invoice is counted in the register's day.
TEST_F(InvoiceImportTest, CopiesTheLinesOfTwoTypesWithOneNumberAndCountsEachInvoice) {
    addInvoice(20, {{"codtipdoc", "FT"}});
    addInvoice(20, {{"codtipdoc", "FA"}});
    for (const char* tipo : {"FT", "FA"})
        for (int bns = 1; bns <= 2; ++bns)
            addLine(20, bns,
                    {{"codtipdoc", tipo},
                     {"descrizione", std::string(tipo) + " riga " + std::to_string(bns)}});
    run();

    std::vector<std::string> copied;
    for (auto& r : lines())
        copied.push_back(r.at("codtipdoc").toText() + " " + r.at("bns").toText() + " " +
                         r.at("descrizione").toText());
    // Lines come out grouped by invoice. If the type were left out of the line search or of the
    // line key, the FT and FA lines, which share number, year and line numbers, would be mixed or
    // taken for duplicates.
    EXPECT_EQ(copied, (std::vector<std::string>{"FT 1 FT riga 1", "FT 2 FT riga 2",
                                                "FA 1 FA riga 1", "FA 2 FA riga 2"}));
    EXPECT_EQ(headers().size(), 2u);
    // The status is indexed by register number, hence [1]. It lives in the context and outlasts a
    // run, so the second pass below would show 4 if invoices already held were counted again.
    EXPECT_EQ(ctx.run.status[1].invoicesToday, 2);

    run();  // nothing more is copied, and nothing more counted
    EXPECT_EQ(lines().size(), 4u);
    EXPECT_EQ(ctx.run.status[1].invoicesToday, 2);
}

// The first register row with the key is copied; by the time the second is reached, the back
// office holds that key and the row is passed over. The customer name tells which of the two was
// kept, and the one line must not be added twice.
TEST_F(InvoiceImportTest, AddsOneHeaderForTwoRegisterInvoicesWithOneKey) {
    addInvoice(12, {{"dsccliente", "PRIMA"}});
    addInvoice(12, {{"dsccliente", "SECONDA"}});
    addLine(12, 1);
    run();

    auto h = headers();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].at("dsccliente"), Value("PRIMA"));
    EXPECT_EQ(lines().size(), 1u);
}

// A counter row is matched by type and year and moves upwards only. Invoice 15 lifts FT 2025 from
// 10 to 15, invoice 8 leaves FD at 10, and FT 2024 stays at 10 because its year does not match.
TEST_F(InvoiceImportTest, RaisesTheCounterOfTheInvoiceType) {
    addCounter("FT", 2025, 10);
    addCounter("FD", 2025, 10);
    addCounter("FT", 2024, 10);
    addInvoice(15);                         // raises FT 2025
    addInvoice(8, {{"codtipdoc", "FD"}});   // lower: FD stays
    addInvoice(30, {{"codtipdoc", "NC"}});  // no counter row: none is created
    run();

    auto c = counters();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].at("ultnum").toDouble(), 15);
    EXPECT_EQ(c[1].at("ultnum").toDouble(), 10);
    EXPECT_EQ(c[2].at("ultnum").toDouble(), 10);
    EXPECT_EQ(headers().size(), 3u);  // the invoice without a counter is copied all the same
}

TEST_F(InvoiceImportTest, SecondRunAddsAndChangesNothing) {
    addCounter("FT", 2025, 1);
    addInvoice(12);
    addLine(12, 1);
    addLine(12, 2);
    addInvoice(13);  // a header without lines
    const auto atRegister = registerRows();
    run();
    ASSERT_EQ(headers().size(), 2u);
    ASSERT_EQ(lines().size(), 2u);
    // The counter goes from 1 to 12 with the first invoice and to 13 with the second, so it ends
    // on the highest number copied.
    EXPECT_EQ(counters()[0].at("ultnum").toDouble(), 13);

    // Whole rows are kept, not just counts, so the comparisons after the second run also catch a
    // value rewritten in place.
    const auto h = headers(), l = lines(), c = counters();
    run();
    EXPECT_EQ(headers(), h);
    EXPECT_EQ(lines(), l);
    EXPECT_EQ(counters(), c);
    EXPECT_EQ(registerRows(), atRegister);  // nothing is written at the register
    EXPECT_EQ(handOffs(), 2);
}

TEST_F(InvoiceImportTest, FailureWhileCopyingLinesLeavesNothingThenACleanPassCopiesItWhole) {
    addCounter("FT", 2025, 10);
    addInvoice(12);
    for (int bns : {1, 2, 3}) addLine(12, bns);
    t.store.addRefusal(TestContext::kMain, "injected", "BEFORE INSERT ON fatmo",
                       "(select count(*) from fatmo) >= 1", "injected");

    // A database error passes out of the import, unlike a value that a field cannot take, which
    // costs one invoice while the run goes on.
    EXPECT_THROW(run(), db::DbError);
    EXPECT_TRUE(headers().empty());
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(counters()[0].at("ultnum").toDouble(), 10);
    EXPECT_EQ(handOffs(), 0);  // the failure ends the import before the hand-off

    t.store.dropRefusal(TestContext::kMain, "injected");
    // The same context is used again after the failure. All three lines arriving, and the counter
    // going from 10 to 12, shows that nothing of the failed attempt makes the invoice look already
    // imported.
    run();
    EXPECT_EQ(headers().size(), 1u);
    EXPECT_EQ(lineNumbers(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(counters()[0].at("ultnum").toDouble(), 12);
}

// The invoice is the unit of failure: a value that a back-office field cannot take in one
// of its lines leaves nothing of it (no counter raise, no header, no line) and is logged,
// while the invoices after it are copied and the chain goes on.
TEST_F(InvoiceImportTest, AValueTheBackOfficeCannotTakeSkipsTheWholeInvoice) {
    addCounter("FT", 2025, 10);
    addInvoice(12);
    addLine(12, 1);
    addLine(12, 2, {{"costof", "not a number"}});
    addInvoice(13);
    addLine(13, 1);
    EXPECT_NO_THROW(run());
    ASSERT_EQ(headers().size(), 1u);
    EXPECT_EQ(headers()[0].at("numero").toDouble(), 13);
    EXPECT_EQ(lines().size(), 1u);
    // The 13 comes from the invoice that was copied. The log text checked below carries the
    // invoice's key, the register, the field and the refused value, and it has to match word for
    // word.
    EXPECT_EQ(counters()[0].at("ultnum").toDouble(), 13);
    EXPECT_EQ(handOffs(), 1);
    EXPECT_NE(t.logText().find("- Fattura 12/2025 FT della cassa 1 non importata: costof: wrong "
                               "type: the text \"not a number\" is not a number"),
              std::string::npos)
        << t.logText();
}

TEST_F(InvoiceImportTest, SkipsAndNamesAnInvoiceWithoutA16BitYearOrLineNumber) {
    addCounter("FT", 2025, 1);
    addCounter("FT", 2026, 1);
    addInvoice(1, {{"anno", Value()}});
    addInvoice(2, {{"anno", 40000}});
    addInvoice(3);
    addLine(3, 1);
    addLine(3, 70000);
    addInvoice(4);
    addLine(4, 1);
    addLine(4, Value());
    // The good invoice is placed in 2026, with a counter of its own. A raise by 3 or 4 would
    // appear in the 2025 counter and could not be hidden by the raise to 5.
    addInvoice(5, {{"anno", 2026}});
    addLine(5, 1, {{"bannoc", 2026}});
    addLine(5, 2, {{"bannoc", 2026}});
    run();

    auto h = headers();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].at("numero").toDouble(), 5);
    EXPECT_EQ(lineNumbers(), (std::vector<double>{1, 2}));
    auto c = counters();
    EXPECT_EQ(c[0].at("ultnum").toDouble(), 1);  // 3 and 4 raised nothing
    EXPECT_EQ(c[1].at("ultnum").toDouble(), 5);

    const std::string log = t.logText();
    for (const char* named : {"Fattura 1/Null FT della cassa 1 non importata: ",
                              "Fattura 2/40000 FT della cassa 1 non importata: ",
                              "Fattura 3/2025 FT della cassa 1 non importata: ",
                              "Fattura 4/2025 FT della cassa 1 non importata: "}) {
        SCOPED_TRACE(named);
        EXPECT_EQ(testing::countLinesWith(log, named), 1);
    }
    // Together with the four named checks above, a total of 4 means that invoice 5 was not
    // reported as refused.
    EXPECT_EQ(testing::countLinesWith(log, " non importata: "), 4);
    EXPECT_EQ(handOffs(), 1);
}

TEST_F(InvoiceImportTest, HandsOnWhenTheRegisterDoesNotAnswer) {
    addInvoice(12);
    addLine(12, 1);
    // The invoice and its line are in the register's store and marked for import, so the empty
    // result comes from the failed reachability check and not from a lack of data. The receipt
    // steps must start all the same.
    t.icmp.setReachable(1, false);
    run();
    EXPECT_TRUE(headers().empty());
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(handOffs(), 1);
}

TEST_F(InvoiceImportTest, HandsOnWhenNoInvoiceIsMarked) {
    // With "T" as its mark the invoice is not selected. Its line is seeded too, to show that lines
    // are not copied without their header.
    addInvoice(12, {{"fl1ts", "T"}});
    addLine(12, 1);
    run();
    EXPECT_TRUE(headers().empty());
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(handOffs(), 1);
}

TEST_F(InvoiceImportTest, RefusesARegisterNumberOutsideTheDirectory) {
    addInvoice(12);
    // Both ends are tried, one number too high and one negative. The exception comes before the
    // receipt steps, so the log holds no hand-off, and it is a std::out_of_range, not a database
    // error.
    EXPECT_THROW(run(11), std::out_of_range);
    EXPECT_THROW(run(-1), std::out_of_range);
    EXPECT_TRUE(headers().empty());
    EXPECT_EQ(handOffs(), 0);
}

}  // namespace
}  // namespace qor3
