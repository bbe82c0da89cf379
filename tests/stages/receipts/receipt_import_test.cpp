// End-to-end runs of the receipt import on small stores: sale headers and lines, stock,
// last sale, points, register marks, the day flag file and the log.

#include "stages/receipts/receipt_import.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "app/register_chain.h"
#include "db/db_error.h"
#include "fixtures/log_lines.h"
#include "fixtures/stage_output.h"
#include "platform/platform_error.h"
#include "stages/receipts/receipt_store.h"
#include "values/dates.h"

namespace qor3::testing {
namespace {

using values::Value;

// The fill constructor is needed here, because a string built from a literal would end at the
// first NUL. Lines sold without a code carry this value in eanrig, and it has to come back from
// the sales file with all thirteen characters.
const std::string kNul13(13, '\0');

// The fixture adds nothing to ReceiptStore but gives the suite its name. Within this namespace it
// hides the import's own result type, which then has to be written qor3::ReceiptImport.
class ReceiptImport : public ReceiptStore {};

// Follows one line through every place the import writes: the sale line, the article's stock and
// last sale, the barcode's count, the header, the register's mark and the log. The input values
// differ from each other where two sources could be mixed up, so a field copied from the wrong
// place shows.
TEST_F(ReceiptImport, PlainBarcodeBooksPiecesOfThePackAndEveryField) {
    // The article's przpub of 0.5 differs from the line's prezzo of 3.0, and the sale line must
    // keep the line's price. Unit, costs, supplier, group and department are expected from the
    // article.
    addArticle(100, {{"umart", "CF"},
                     {"cofart", 1.5},
                     {"cosmp", 1.25},
                     {"ivart", 22},
                     {"codafo", "F01"},
                     {"desgru", "GRUPPO"},
                     {"desfor", "FORNITORE"},
                     {"desrep", "BEVANDE"},
                     {"codrep", 2},
                     {"przpub", 0.5},
                     {"numpro", 3}});
    // One scan of this barcode stands for six pieces: quantita 1 on the register line becomes
    // quantita 6 on the sale line, while colli keeps the 1.
    addBarcode("8001234567890", 100, {{"pezzix", 6.0}});
    store().writeFile("C:\\kelvo\\qor_cli2.exe", "");
    addLine({{"eanrig", "8001234567890"},
             {"quantita", 1.0},
             {"prezzo", 3.0},
             {"totrig", 3.66},
             {"bnumer", 12},
             {"bns", 4},
             {"descrizione", "ACQUA NATURALE X6"},
             {"tessera", "CARD9"},
             {"descli", "ROSSI"},
             {"bflag1", "Z"}});
    run();

    auto lines = sales();
    ASSERT_EQ(lines.size(), 1u);
    Row& l = lines[0];
    EXPECT_EQ(num(l["codute"]), 1);
    EXPECT_EQ(num(l["bannoc"]), 2025);
    EXPECT_EQ(num(l["bnumer"]), 1);
    EXPECT_EQ(num(l["bns"]), 1);
    EXPECT_EQ(text(l["bdator"]), "2025-03-10");
    EXPECT_EQ(num(l["articoli"]), 100);
    EXPECT_EQ(text(l["unitam"]), "CF");
    EXPECT_DOUBLE_EQ(num(l["prezzo"]), 3.0);
    EXPECT_DOUBLE_EQ(num(l["costof"]), 1.5);
    EXPECT_DOUBLE_EQ(num(l["cosmp"]), 1.25);
    EXPECT_DOUBLE_EQ(num(l["quantita"]), 6);
    EXPECT_EQ(text(l["tipmov"]), "AR");
    EXPECT_EQ(text(l["descrizione"]), "ACQUA NATURALE X6");
    EXPECT_EQ(text(l["iva"]), "22");
    // The register's total includes VAT. The net amount goes to totrig, 3.66 / 1.22 = 3.00, and
    // the gross 3.66 moves to totiva, so totrig means different things in the two files.
    EXPECT_DOUBLE_EQ(num(l["totrig"]), 3.0);
    EXPECT_DOUBLE_EQ(num(l["totiva"]), 3.66);
    EXPECT_EQ(text(l["eanrig"]), "8001234567890");
    EXPECT_DOUBLE_EQ(num(l["colli"]), 1);
    EXPECT_EQ(text(l["codafo"]), "F01");
    EXPECT_EQ(num(l["commesso"]), 7);
    EXPECT_EQ(text(l["dsccolore"]), "1");
    EXPECT_EQ(text(l["desfor"]), "FORNITORE");
    EXPECT_EQ(text(l["desgru"]), "GRUPPO");
    EXPECT_EQ(num(l["codrep"]), 2);
    EXPECT_EQ(text(l["desrep"]), "BEVANDE");
    // Six pieces at the costof of 1.5 make 9.0; the other cost, cosmp 1.25, would give 7.5.
    EXPECT_DOUBLE_EQ(num(l["totcos"]), 9.0);
    EXPECT_EQ(num(l["numsco"]), 12);
    EXPECT_EQ(num(l["numscons"]), 4);
    // The time of day in seconds: 14 * 3600 + 5 * 60 + 9 = 50709 for 14:05:09.
    EXPECT_EQ(num(l["orainsec"]), 50709);
    EXPECT_EQ(text(l["ora"]), "14:05:09");
    EXPECT_EQ(num(l["numcas"]), 1);
    EXPECT_EQ(num(l["cassa"]), 1);
    // The register's bflag1 lands in bflag2 of the sale line; bflag1 of the sale line has a value
    // of its own, "E", checked below.
    EXPECT_EQ(text(l["bflag2"]), "Z");
    EXPECT_EQ(num(l["scopro"]), 1);
    EXPECT_EQ(text(l["tessera"]), "CARD9");
    EXPECT_EQ(text(l["descli"]), "ROSSI");
    EXPECT_EQ(text(l["bflag1"]), "E");

    Row a = article(100);
    // Stock moves by pieces, not by scans: the article's sold quantity, its last sale quantity and
    // the barcode's count all grow by 6.
    EXPECT_DOUBLE_EQ(num(a["qven"]), 6);
    EXPECT_DOUBLE_EQ(num(a["qgia"]), 94);
    EXPECT_EQ(text(a["dultven"]), "2025-03-10");
    EXPECT_DOUBLE_EQ(num(a["qultven"]), 6);
    Row b = barcode("8001234567890");
    EXPECT_DOUBLE_EQ(num(b["even"]), 6);
    EXPECT_EQ(text(b["flagean"]), " ");

    auto h = headers();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(num(h[0]["numero"]), 1);
    EXPECT_EQ(num(h[0]["agente"]), 1);
    EXPECT_EQ(text(h[0]["dataor"]), "2025-03-10");
    EXPECT_EQ(text(h[0]["dsccliente"]), "Vendita Casse");
    EXPECT_EQ(text(h[0]["dscsede"]), "desedew");
    EXPECT_EQ(text(h[0]["causa"]), "Vendita");
    EXPECT_EQ(text(h[0]["tipodoc"]), "VENDITE");
    EXPECT_TRUE(h[0]["regis"].isNull()) << "no header existed when the run began";

    // waiting() returns the register's lines whatever their mark, as the "S" read here shows, so
    // tests can index it by the order in which they added the lines.
    EXPECT_EQ(text(waiting()[0]["aggiornogiacenza"]), "S");
    EXPECT_EQ(ctx().run.status[1].linesToday, 1);

    // The log is compared with its "\r\n" endings, and the time in the last text can be written
    // out because the run takes it from the context's clock.
    const std::string logText = log();
    for (const char* expected : {"Controllo se ci sono scontrini da importare dalle casse\r\n",
                                 "Controllo Scontrini vendita CASSA 1\r\n",
                                 "10/03/2025-09:15:02- Fine travaso scontrini 1\r\n"}) {
        SCOPED_TRACE(expected);
        EXPECT_NE(logText.find(expected), std::string::npos) << logText;
    }
    EXPECT_EQ(t.launcher.count("qor_cli2.exe"), 1) << "the customer loader is started";
}

// A code with the price inside matches no barcode as a whole; its first seven characters, 2001234,
// lead to the catalogue barcode 2001234000007. The quantity is then worked out from the prices:
// 3.0 on the line / 12.0 in the catalogue = 0.25.
TEST_F(ReceiptImport, PriceEmbeddedCodeBooksLinePriceOverCataloguePrice) {
    addArticle(200, {{"przpub", 12.0}, {"codrep", 1}, {"desrep", "ALIMENTARI"}, {"ivart", 4}});
    addBarcode("2001234000007", 200);
    addLine({{"eanrig", "2001234003008"}, {"prezzo", 3.0}, {"totrig", 3.12}, {"codrep", 3}});
    run();

    auto lines = sales();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(num(lines[0]["articoli"]), 200);
    EXPECT_DOUBLE_EQ(num(lines[0]["quantita"]), 0.25);
    EXPECT_EQ(num(lines[0]["codrep"]), 1)
        << "department from the barcode of the first 7 characters";
    // The article's rate 4 is written as the two-character code "04", and the net follows from it:
    // 3.12 / 1.04 = 3.00. The line's own department 3 would have given 22 %.
    EXPECT_EQ(text(lines[0]["iva"]), "04");
    EXPECT_DOUBLE_EQ(num(lines[0]["totrig"]), 3.0);
    // The sale line keeps the code as scanned, not the catalogue barcode that it was matched to.
    EXPECT_EQ(text(lines[0]["eanrig"]), "2001234003008");
    EXPECT_DOUBLE_EQ(num(article(200)["qven"]), 0.25);
}

// With a catalogue price of zero there is nothing to divide the line's price by. The line is still
// written and tied to article 201, but with quantity 0 rather than an infinite one.
TEST_F(ReceiptImport, PriceEmbeddedCodeOnAnArticleWithoutPriceBooksNothing) {
    addArticle(201, {{"przpub", 0.0}});
    addBarcode("2005555000004", 201);
    addLine({{"eanrig", "2005555012345"}, {"prezzo", 1.5}});
    run();
    auto lines = sales();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(num(lines[0]["articoli"]), 201);
    EXPECT_DOUBLE_EQ(num(lines[0]["quantita"]), 0);
}

// When no barcode matches, the sale line is built from the register line: its price serves as both
// costs, its keyed department is kept, and the VAT rate is that of the department. The article
// fields get fixed fillers.
TEST_F(ReceiptImport, CodeInNeitherFormTakesTheLineAndItsDepartment) {
    // Department 8 exists but has a null rate, while 9 is not in the table at all. The two must
    // stay apart: the first is taxed at 10 %, the second gets "00" and no tax is taken out.
    store().insert(TestContext::kMain, "reparti", {{"codice", 8}, {"iva", Value()}});
    struct Case {
        const char* name;
        int codrep;
        const char* iva;
        double totrig;
        // The expected net is totrig / (1 + rate): 10.40 / 1.04, 12.20 / 1.22 and 11.00 / 1.10 all
        // give 10.00, and at "00" the 10.40 stays whole.
        double net;
    } cases[] = {{"department with VAT 4", 1, "04", 10.40, 10.00},
                 {"department with VAT 22", 3, "22", 12.20, 10.00},
                 {"department without VAT code", 8, "10", 11.00, 10.00},
                 {"no such department", 9, "00", 10.40, 10.40}};
    int n = 0;
    // Receipt numbers rise with the index of the case, so the sale lines come back in the order of
    // the table and can be checked by position.
    for (const Case& c : cases)
        addLine({{"bnumer", ++n},
                 {"codrep", c.codrep},
                 {"totrig", c.totrig},
                 {"prezzo", 2.5},
                 {"quantita", 2.0}});
    run();

    auto lines = sales();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        Row& l = lines[k];
        EXPECT_EQ(num(l["articoli"]), 0);
        EXPECT_EQ(text(l["unitam"]), "PZ");
        EXPECT_DOUBLE_EQ(num(l["costof"]), 2.5);
        EXPECT_DOUBLE_EQ(num(l["cosmp"]), 2.5);
        // A line with an unknown code keeps its quantity. A line with no code at all, whose
        // description is not found either, gets quantity 0 instead.
        EXPECT_DOUBLE_EQ(num(l["quantita"]), 2);
        EXPECT_EQ(text(l["codafo"]), ".");
        EXPECT_EQ(text(l["desfor"]), " ");
        EXPECT_EQ(text(l["desgru"]), " ");
        EXPECT_EQ(text(l["desrep"]), " ");
        EXPECT_EQ(num(l["codrep"]), cases[k].codrep);
        EXPECT_EQ(text(l["iva"]), cases[k].iva);
        EXPECT_DOUBLE_EQ(num(l["totrig"]), cases[k].net);
        EXPECT_DOUBLE_EQ(num(l["totiva"]), cases[k].totrig);
        // Two pieces at the line's price of 2.5, which here stands in for the cost.
        EXPECT_DOUBLE_EQ(num(l["totcos"]), 5.0);
    }
}

// The short code has to be found twice in one line: once to reach the article and once to book the
// sale on the barcode record itself. Checking both qven and even catches a lookup that works and
// an update that matches no record.
TEST_F(ReceiptImport, EightDigitBarcodeMatchesItsBlankPaddedForm) {
    addArticle(150, {{"codrep", 2}});
    addBarcode("80012345", 150);
    addLine({{"eanrig", "80012345"}, {"quantita", 3.0}});
    run();
    auto lines = sales();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(num(lines[0]["articoli"]), 150);
    EXPECT_DOUBLE_EQ(num(article(150)["qven"]), 3);
    EXPECT_DOUBLE_EQ(num(barcode("80012345")["even"]), 3);
}

// A line whose code is all NULs is looked up by description instead. The second line finds nothing
// and follows the first on purpose of the check: values left from article 300 would show in it.
TEST_F(ReceiptImport, LineWithoutCodeIsFoundByTheFirst25CharactersOfItsDescription) {
    addArticle(300, {{"codrep", 1}, {"ivart", 4}});
    // The two texts agree only if each is cut to 25 characters before its blanks are trimmed. The
    // line's two leading blanks and the 23 characters up to SFUSO make exactly 25, so " XYZ" falls
    // away; trimming first would let the X in and the match would fail.
    addBarcode("8000000000017", 300, {{"desart", "PANE COMUNE AL KG SFUSO   E ALTRO"}});
    addLine({{"eanrig", kNul13},
             {"descrizione", "  PANE COMUNE AL KG SFUSO XYZ"},
             {"quantita", 1.5},
             {"bnumer", 1}});
    addLine({{"eanrig", kNul13}, {"descrizione", "NESSUNA DESCRIZIONE UGUALE"}, {"bnumer", 2}});
    run();

    auto lines = sales();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(num(lines[0]["articoli"]), 300);
    EXPECT_DOUBLE_EQ(num(lines[0]["quantita"]), 1.5);
    EXPECT_EQ(text(lines[0]["eanrig"]), kNul13);
    EXPECT_DOUBLE_EQ(num(article(300)["qven"]), 1.5);

    // Not found: the line's keyed department (3, DROGHERIA at 22 %), costs equal to its
    // price, and nothing carried over from the line before.
    Row& l = lines[1];
    EXPECT_EQ(num(l["articoli"]), 0);
    EXPECT_DOUBLE_EQ(num(l["quantita"]), 0);
    EXPECT_EQ(text(l["unitam"]), "PZ");
    // The costs are compared in single precision, since 1.22 has no exact binary form and a value
    // that passed through a float differs from the double. The 2.5 used elsewhere is exact in
    // both.
    EXPECT_FLOAT_EQ(static_cast<float>(num(l["costof"])), 1.22f);
    EXPECT_FLOAT_EQ(static_cast<float>(num(l["cosmp"])), 1.22f);
    EXPECT_EQ(text(l["codafo"]), ".");
    EXPECT_EQ(text(l["desrep"]), " ");
    EXPECT_EQ(text(l["desfor"]), " ");
    EXPECT_EQ(num(l["codrep"]), 3);
    EXPECT_EQ(text(l["iva"]), "22");
}

// A change of day among the waiting lines opens a new header, and the position bns starts again
// from 1 under it: two lines under header 1, then one under header 2.
TEST_F(ReceiptImport, LinesOfTwoDaysGoUnderTwoHeadersNumberedFromOne) {
    addLine({{"bdator", "2025-03-09"}, {"bnumer", 1}, {"bns", 1}});
    addLine({{"bdator", "2025-03-09"}, {"bnumer", 1}, {"bns", 2}});
    addLine({{"bdator", "2025-03-10"}, {"bnumer", 2}, {"bns", 1}});
    run();

    auto h = headers();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(num(h[0]["numero"]), 1);
    EXPECT_EQ(text(h[0]["dataor"]), "2025-03-09");
    EXPECT_EQ(num(h[1]["numero"]), 2);
    EXPECT_EQ(text(h[1]["dataor"]), "2025-03-10");
    auto lines = sales();
    ASSERT_EQ(lines.size(), 3u);
    // Pairs of header number and position under the header, in the order of the sale lines.
    const double expected[][2] = {{1, 1}, {1, 2}, {2, 1}};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(num(lines[k]["bnumer"]), expected[k][0]);
        EXPECT_EQ(num(lines[k]["bns"]), expected[k][1]);
    }
    // The counter for the year and type 'VE' must end at the last number given out, because the
    // next header is numbered from it.
    auto counter = store().query(TestContext::kMain,
                                 "select ultnum from numeri where tipo = 'VE' and anno = 2025");
    ASSERT_EQ(counter.size(), 1u);
    EXPECT_EQ(num(counter[0]["ultnum"]), 2);
}

// The second run finds the header of the same day and goes on under it: the new line gets position
// 3 after the two already there, and no second header appears.
TEST_F(ReceiptImport, LaterRunOnTheSameDayContinuesTheLatestHeader) {
    addLine({{"bnumer", 1}, {"bns", 1}});
    addLine({{"bnumer", 1}, {"bns", 2}});
    run();
    addLine({{"bnumer", 2}, {"bns", 1}});
    run();

    auto h = headers();
    ASSERT_EQ(h.size(), 1u);
    // The blank mark is set on the header that was the latest when a run began. After the first
    // run alone it would still be null, since that run found no header.
    EXPECT_EQ(text(h[0]["regis"]), " ") << "the latest header at the start of the run";
    auto lines = sales();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(num(lines[2]["bnumer"]), 1);
    EXPECT_EQ(num(lines[2]["bns"]), 3);
}

// Only the latest header can be continued. The second run takes 8 March first and opens header 2
// for it; when the line of 10 March follows, the latest header is of another day, so a third is
// opened although header 1 has the same date.
TEST_F(ReceiptImport, LateLineOfAnEarlierDayGetsAHeaderOfItsOwn) {
    addLine({{"bnumer", 1}});
    run();
    addLine({{"bdator", "2025-03-08"}, {"bnumer", 9}});
    addLine({{"bdator", "2025-03-10"}, {"bnumer", 10}});
    run();

    auto h = headers();
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(text(h[0]["dataor"]), "2025-03-10");
    EXPECT_EQ(text(h[0]["regis"]), " ");
    EXPECT_EQ(text(h[1]["dataor"]), "2025-03-08");
    EXPECT_EQ(num(h[1]["numero"]), 2);
    EXPECT_TRUE(h[1]["regis"].isNull());
    EXPECT_EQ(text(h[2]["dataor"]), "2025-03-10") << "lines come in date order: a new header";
    auto lines = sales();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(num(lines[1]["bnumer"]), 2);
    EXPECT_EQ(num(lines[1]["bns"]), 1);
}

// A register line is recognised as already written by its day, register, receipt, line number and
// time. The first line here matches the stored one and is merely marked; the second differs in the
// line number alone, 3 instead of 2, and is imported.
TEST_F(ReceiptImport, LineAlreadyWrittenIsMarkedAndNotWrittenAgain) {
    addArticle(100);
    addBarcode("8001234567890", 100);
    store().insert(TestContext::kSales, "venmo",
                   {{"bannoc", 2025},
                    {"bnumer", 1},
                    {"bns", 1},
                    {"bdator", "2025-03-10"},
                    {"cassa", 1},
                    {"numsco", 5},
                    {"numscons", 2},
                    {"orainsec", 50709}});
    addLine({{"eanrig", "8001234567890"}, {"bnumer", 5}, {"bns", 2}, {"bora", "14:05:09"}});
    addLine({{"eanrig", "8001234567890"}, {"bnumer", 5}, {"bns", 3}, {"bora", "14:05:09"}});
    run();

    auto lines = sales();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(num(lines[1]["numscons"]), 3);
    EXPECT_DOUBLE_EQ(num(article(100)["qven"]), 1) << "the duplicate books no stock";
    // The duplicate has to be marked as well, otherwise it would come up again in every run.
    for (Row& r : waiting()) EXPECT_EQ(text(r["aggiornogiacenza"]), "S");
    // The day's count takes in the line written by this run and not the one that was just marked.
    EXPECT_EQ(ctx().run.status[1].linesToday, 1);
}

// The run starts as register 1 and takes over the number 3 from the lines it reads. The first
// header is opened before that happens, so it belongs to 1, while every sale line, the second
// header, the closing log text and the returned number say 3.
TEST_F(ReceiptImport, WorkingRegisterNumberFollowsTheLinesNumcassa) {
    addLine({{"bdator", "2025-03-09"}, {"numcassa", 3}, {"bnumer", 1}});
    addLine({{"bdator", "2025-03-10"}, {"numcassa", 3}, {"bnumer", 2}});
    const std::int16_t working = run(1);

    EXPECT_EQ(working, 3);
    auto h = headers();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(num(h[0]["agente"]), 1) << "opened before the line's numcassa was taken";
    EXPECT_EQ(num(h[1]["agente"]), 3);
    for (Row& l : sales()) EXPECT_EQ(num(l["cassa"]), 3);
    EXPECT_NE(log().find("- Fine travaso scontrini 3\r\n"), std::string::npos);
}

// Calls the import alone instead of through run(), which also does the flag step and starts the
// loader. What comes back must be enough for those later steps: the working number, the register's
// path, whether the run was stopped, and the day.
TEST_F(ReceiptImport, ReturnsWhatTheDayRegistrationNeedsAndLeavesItToTheChain) {
    addLine({{"bdator", "2025-03-10"}, {"numcassa", 3}});
    store().writeFile(TempStore::flagFilePath(1), "");
    // The line is of 10 March and the clock already shows 11 March, so the day checked below can
    // only have come from the clock.
    t.clock.t = {2025, 3, 11, 0, 0, 5};  // the import runs past the lines' day
    qor3::Turn turn = t.turn(1);
    turn.answered = true;
    testing::RecordedOutput out(t.clock);
    // The qualified name is required, since the plain one means the fixture here.
    const qor3::ReceiptImport done =
        importReceipts(t.office(), *t.log, {t.files, t.clock, t.pump, t.box}, out, turn,
                       TempStore::registerPath(1));

    EXPECT_EQ(done.working, 3);
    EXPECT_FALSE(done.stopped);
    EXPECT_EQ(done.registerPath, TempStore::registerPath(1));
    EXPECT_EQ(done.today, values::dayNumber(values::Date{2025, 3, 11}));
    EXPECT_EQ(sales().size(), 1u);
    EXPECT_TRUE(headers().at(0).at("regis").isNull()) << "the import registers nothing";
    EXPECT_TRUE(store().fileExists(TempStore::flagFilePath(1)));
    EXPECT_EQ(t.launcher.count("qor_cli2.exe"), 0);
}

// Each case spoils one value of an otherwise importable line, and the refusal must name it. A
// refused line keeps its "N", changes no stock and does not stop the lines after it.
TEST_F(ReceiptImport, LinesThatCannotBeImportedAreLoggedAndStayWaiting) {
    addArticle(100);
    addBarcode("8001234567890", 100);
    struct Case {
        const char* name;
        Row fields;
        // A part of the text that the refusal must contain: a bare field name where that is
        // enough, or the value and the complaint as well.
        const char* reason;
    } cases[] = {
        {"Null bdator", {{"bdator", Value()}}, "bdator"},
        {"Null bora", {{"bora", Value()}}, "bora"},
        {"Null eanrig", {{"eanrig", Value()}}, "eanrig"},
        {"Null descrizione", {{"descrizione", Value()}}, "descrizione"},
        {"Null tiporecord", {{"tiporecord", Value()}}, "tiporecord"},
        {"numcassa out of range", {{"numcassa", 12}}, "numcassa"},
        {"numcassa 0", {{"numcassa", 0}}, "numcassa 0 is outside 1..10"},
        {"numcassa negative", {{"numcassa", -1}}, "numcassa -1 is outside 1..10"},
        {"Null quantity on a catalogue line",
         {{"quantita", Value()}, {"eanrig", "8001234567890"}},
         "quantita"},
        {"points past 16 bits",
         {{"quantita", 40000.0}, {"tiporecord", 23}, {"tessera", "C1"}},
         "punti"},
        {"price with a decimal comma", {{"prezzo", "1,50"}}, "prezzo \"1,50\" is not a number"},
        {"empty total", {{"totrig", ""}}, "totrig \"\" is not a number"},
        {"quantity not finite",
         {{"quantita", std::numeric_limits<double>::infinity()}},
         "quantita inf is not a finite number"},
        {"fractional type", {{"tiporecord", 1.5}}, "tiporecord 1.5 is not a whole number"},
        {"department that is no number", {{"codrep", "A1"}}, "codrep \"A1\" is not a number"},
        {"day that does not exist",
         {{"bdator", "2025-02-30"}},
         "bdator \"2025-02-30\" is not a date"},
        {"discount not finite",
         {{"sconto", -std::numeric_limits<double>::infinity()}},
         "sconto -inf is not a finite number"},
    };
    int n = 0;
    for (Case& c : cases) {
        // Case k gets receipt number k + 1, which is how its log entry is found afterwards. Every
        // line has a distinct receipt, so none can be taken for a duplicate of another.
        c.fields["bnumer"] = ++n;
        addLine(c.fields);
    }
    // The good line goes last: it is reached only if none of the refusals before it ended the run.
    addLine({{"bnumer", 99}, {"eanrig", "8001234567890"}});
    run();

    auto lines = sales();
    ASSERT_EQ(lines.size(), 1u) << "the good line after the bad ones is imported";
    EXPECT_EQ(num(lines[0]["numsco"]), 99);
    EXPECT_DOUBLE_EQ(num(article(100)["qven"]), 1);
    auto rows = waiting();
    const std::string logText = log();
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        EXPECT_EQ(text(rows[k]["aggiornogiacenza"]), "N");
        const std::string head =
            "Scontrino " + std::to_string(k + 1) + " riga 1 della cassa 1 non importato: ";
        const auto at = logText.find(head);
        // This check has to end the test when the entry is absent, because substr() throws if it
        // is given npos as its start.
        ASSERT_NE(at, std::string::npos) << logText;
        // Cut at the end of the log line, so that a reason found in the refusal of some other line
        // does not count.
        const std::string rest = logText.substr(at, logText.find("\r\n", at) - at);
        EXPECT_NE(rest.find(cases[k].reason), std::string::npos) << rest;
    }
    EXPECT_EQ(text(rows.back()["aggiornogiacenza"]), "S");
}

// A line refused by a value that only the booking of its stock, last sale or points reads
// leaves nothing: no sale line, no stock or last-sale change, no points, no mark; the lines
// before and after it in the same batch are imported.
TEST_F(ReceiptImport, ALineRefusedWhileBookingLeavesNothingAndItsNeighboursImport) {
    store().insert(TestContext::kMain, "clienti",
                   {{"codice", 1}, {"tessera", "CARD1"}, {"punticum", 1000}, {"puntisca", 200}});
    addArticle(100);
    addBarcode("8001234567890", 100);
    // Each case has an article and a barcode of its own, so what is checked afterwards cannot have
    // been changed by the good lines, which all sell article 100.
    struct Case {
        const char* name;
        std::int64_t article;
        Row articleFields, barcodeFields, lineFields;
        const char* reason;
        bool textInNumber = false;  // only a file's numeric field holds a text
    };
    // These values are not needed to build the sale line; they are read when its bookings are
    // made. The points case fails because 40000 is above 32767, the highest signed 16-bit number.
    std::vector<Case> cases = {
        {"last sale day unreadable", 200, {{"dultven", "ieri"}}, {}, {}, "dultven"},
        {"barcode stock not a number", 300, {}, {{"einv", "molti"}}, {}, "molti", true},
        {"points past 16 bits",
         400,
         {},
         {},
         {{"quantita", 40000.0}, {"tiporecord", 23}, {"tessera", "CARD1"}},
         "punti"},
    };
    if (TestContext::serverRun())
        std::erase_if(cases, [](const Case& c) { return c.textInNumber; });
    // Joins every field of a record into one text, so that comparing two texts finds a change in
    // any field, not just in those a test thought of.
    auto dump = [](const Row& r) {
        std::string out;
        for (const auto& [k, v] : r) out += k + "=" + v.debugString() + ";";
        return out;
    };
    std::vector<std::pair<std::string, std::string>> before;
    int n = 0;
    // Good lines and cases alternate: receipts 1, 3, 5 and so on are good, and case k has receipt
    // 2k + 2 with a good line on either side.
    addLine({{"bnumer", ++n}, {"eanrig", "8001234567890"}});
    for (const Case& c : cases) {
        // The prefix, the three-digit article number and the ending make thirteen digits: article
        // 200 gives 8002000000001.
        const std::string ean = "800" + std::to_string(c.article) + "0000001";
        addArticle(c.article, c.articleFields);
        addBarcode(ean, c.article, c.barcodeFields);
        // Taken before run(), as the state to which a refused line must leave its article and
        // barcode.
        before.emplace_back(dump(article(c.article)), dump(barcode(ean)));
        Row line = c.lineFields;
        line["bnumer"] = ++n;
        line["eanrig"] = ean;
        addLine(line);
        addLine({{"bnumer", ++n}, {"eanrig", "8001234567890"}});
    }
    run();

    auto lines = sales();
    // One good line opens the list and one follows each case, so there is one more than there are
    // cases, however many were dropped above.
    ASSERT_EQ(lines.size(), cases.size() + 1);
    for (std::size_t k = 0; k < lines.size(); ++k)
        EXPECT_EQ(num(lines[k]["numsco"]), 1 + 2 * static_cast<double>(k));
    // Every good line sells one piece of article 100, so its sold quantity equals their number; a
    // refused line that took a neighbour's booking with it would lower it.
    EXPECT_DOUBLE_EQ(num(article(100)["qven"]), static_cast<double>(lines.size()));
    auto marks = waiting();
    const std::string logText = log();
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const std::string ean = "800" + std::to_string(c.article) + "0000001";
        EXPECT_EQ(dump(article(c.article)), before[k].first);
        EXPECT_EQ(dump(barcode(ean)), before[k].second);
        // Position 2k is the good line before case k and 2k + 1 is the refused one.
        EXPECT_EQ(text(marks[2 * k]["aggiornogiacenza"]), "S");
        EXPECT_EQ(text(marks[2 * k + 1]["aggiornogiacenza"]), "N");
        const std::string head =
            "Scontrino " + std::to_string(2 * k + 2) + " riga 1 della cassa 1 non importato: ";
        const auto at = logText.find(head);
        ASSERT_NE(at, std::string::npos) << logText;
        const std::string rest = logText.substr(at, logText.find("\r\n", at) - at);
        EXPECT_NE(rest.find(c.reason), std::string::npos) << rest;
    }
    EXPECT_EQ(text(marks.back()["aggiornogiacenza"]), "S");
    EXPECT_EQ(num(store().query(TestContext::kMain, "select * from clienti")[0]["punticum"]), 1000);
    EXPECT_TRUE(store().query(TestContext::kLoyalty, "select * from movtessere").empty());
}

// A line books points if it is of type 23 or 24 and carries a card. Type 23 adds to punticum, 1000
// + 150 = 1150; type 24 adds to puntisca, 200 + 100 = 300; puntisal is the difference, 850. The
// line without a card and the one of type 5 leave the balance alone and make no movement, but are
// still sale lines.
TEST_F(ReceiptImport, PointsOfCardLinesAreBookedOnce) {
    store().insert(TestContext::kMain, "clienti",
                   {{"codice", 1}, {"tessera", "CARD1"}, {"punticum", 1000}, {"puntisca", 200}});
    addLine({{"bnumer", 1}, {"tiporecord", 23}, {"tessera", "CARD1"}, {"quantita", 150.0}});
    addLine({{"bnumer", 2}, {"tiporecord", 24}, {"tessera", "CARD1"}, {"quantita", 100.0}});
    addLine({{"bnumer", 3}, {"tiporecord", 24}, {"quantita", 50.0}});
    addLine({{"bnumer", 4}, {"tiporecord", 5}, {"tessera", "CARD1"}, {"quantita", 2.0}});
    run();

    auto c = store().query(TestContext::kMain, "select * from clienti");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(num(c[0]["punticum"]), 1150);
    EXPECT_EQ(num(c[0]["puntisca"]), 300);
    EXPECT_EQ(num(c[0]["puntisal"]), 850);
    auto moves = store().query(TestContext::kLoyalty, "select * from movtessere order by numsco");
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(num(moves[0]["tipo"]), 23);
    EXPECT_EQ(num(moves[1]["tipo"]), 24);
    auto lines = sales();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(text(lines[0]["tipmov"]), " ");
    EXPECT_EQ(text(lines[3]["tipmov"]), "AR");
    EXPECT_EQ(text(lines[2]["tessera"]), "<Null>");
}

// Without the loyalty file, lines that book points must wait whole: were they written and marked
// now, their points would never be booked. An ordinary sale with a card, and a points line without
// one, do not need the file and go through.
TEST_F(ReceiptImport, CardLinesWaitWhileTheLoyaltyFileIsMissingAndBookTheirPointsLater) {
    QOR3_FILES_ONLY("the loyalty database goes missing as a file");
    store().insert(TestContext::kMain, "clienti",
                   {{"codice", 1}, {"tessera", "CARD1"}, {"punticum", 1000}, {"puntisca", 200}});
    addLine({{"bnumer", 1}, {"tiporecord", 23}, {"tessera", "CARD1"}, {"quantita", 150.0}});
    addLine({{"bnumer", 2}, {"tiporecord", 1}, {"tessera", "CARD1"}});
    addLine({{"bnumer", 3}, {"tiporecord", 24}, {"tessera", "CARD1"}, {"quantita", 100.0}});
    addLine({{"bnumer", 4}, {"tiporecord", 24}, {"quantita", 50.0}});  // no card: no points
    const auto fidel = store().paths().toHost(TestContext::kLoyalty);
    const auto aside = fidel.parent_path() / "fidel.aside";
    // The file is renamed rather than deleted, so that it can be put back later with its tables.
    std::filesystem::rename(fidel, aside);

    run();
    run();  // the same cycle: the operator is told once
    const std::string message = "ATTENZIONE.... Nella cartella kelvo manca il file FIDEL";
    EXPECT_EQ(t.box.shown, (std::vector<std::string>{message}));
    auto marks = waiting();
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_EQ(text(marks[0]["aggiornogiacenza"]), "N");
    EXPECT_EQ(text(marks[1]["aggiornogiacenza"]), "S");
    EXPECT_EQ(text(marks[2]["aggiornogiacenza"]), "N");
    EXPECT_EQ(text(marks[3]["aggiornogiacenza"]), "S");
    EXPECT_EQ(sales().size(), 2u);
    EXPECT_EQ(num(store().query(TestContext::kMain, "select * from clienti")[0]["punticum"]), 1000);

    std::filesystem::rename(aside, fidel);
    ctx().db.closeAll();  // as at the end of a cycle
    run();
    for (const Row& m : waiting()) EXPECT_EQ(text(m.at("aggiornogiacenza")), "S");
    EXPECT_EQ(sales().size(), 4u);
    auto c = store().query(TestContext::kMain, "select * from clienti");
    // The two lines were seen by three runs and booked once: 1000 + 150, and 200 + 100 below.
    EXPECT_EQ(num(c[0]["punticum"]), 1150);
    EXPECT_EQ(num(c[0]["puntisca"]), 300);
    EXPECT_EQ(store().query(TestContext::kLoyalty, "select * from movtessere").size(), 2u);
}

// The loyalty file found by one run is looked at again by the next: gone, the card line
// waits; back under a name in another letter case, it is found and the points are booked.
TEST_F(ReceiptImport, TheLoyaltyFileFoundBeforeIsLookedForAgainWhenItGoesOrChangesCase) {
    QOR3_FILES_ONLY("the loyalty database goes missing as a file");
    store().insert(TestContext::kMain, "clienti",
                   {{"codice", 1}, {"tessera", "CARD1"}, {"punticum", 1000}, {"puntisca", 0}});
    // Queries the customer again at each call, since the balance is compared after every run.
    auto points = [&] {
        return num(store().query(TestContext::kMain, "select * from clienti")[0]["punticum"]);
    };
    addLine({{"bnumer", 1}, {"tiporecord", 23}, {"tessera", "CARD1"}, {"quantita", 10.0}});
    run();
    EXPECT_EQ(points(), 1010);

    const auto fidel = store().paths().toHost(TestContext::kLoyalty);
    const auto aside = fidel.parent_path() / "fidel.aside";
    // Closed before the file is moved, because on a POSIX system an open handle stays with a
    // renamed file and the next run could go on using it.
    ctx().db.closeAll();  // as at the end of a cycle
    std::filesystem::rename(fidel, aside);
    addLine({{"bnumer", 2}, {"tiporecord", 23}, {"tessera", "CARD1"}, {"quantita", 20.0}});
    run();
    EXPECT_EQ(t.box.shown.size(), 1u);
    EXPECT_EQ(points(), 1010);
    auto marks = waiting();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(text(marks[1]["aggiornogiacenza"]), "N");

    std::filesystem::rename(aside, fidel.parent_path() / "FIDEL.MDB");
    ctx().db.closeAll();
    run();
    // The 20 points of the line that waited come on top of the 1010 from the first run.
    EXPECT_EQ(points(), 1030);
    for (const Row& m : waiting()) EXPECT_EQ(text(m.at("aggiornogiacenza")), "S");
    EXPECT_EQ(store().query(TestContext::kLoyalty, "select * from movtessere").size(), 2u);
}

TEST_F(ReceiptImport, FailureInsideALineLeavesNoPartOfItsBookings) {
    store().insert(TestContext::kMain, "clienti",
                   {{"codice", 1}, {"tessera", "CARD1"}, {"punticum", 0}, {"puntisca", 0}});
    addArticle(100);
    addBarcode("8001234567890", 100);
    for (int n = 1; n <= 3; ++n)
        addLine({{"bnumer", n},
                 {"eanrig", "8001234567890"},
                 {"tiporecord", 23},
                 {"tessera", "CARD1"},
                 {"quantita", 2.0}});
    store().addRefusal(TestContext::kSales, "guasto", "BEFORE INSERT ON venmo", "NEW.numsco = 2",
                       "guasto iniettato");

    EXPECT_THROW(run(), db::DbError);

    auto lines = sales();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(num(lines[0]["numsco"]), 1);
    Row a = article(100);
    EXPECT_DOUBLE_EQ(num(a["qven"]), 2);
    EXPECT_DOUBLE_EQ(num(a["qultven"]), 2);
    EXPECT_DOUBLE_EQ(num(barcode("8001234567890")["even"]), 2);
    EXPECT_EQ(num(store().query(TestContext::kMain, "select * from clienti")[0]["punticum"]), 2);
    EXPECT_EQ(store().query(TestContext::kLoyalty, "select * from movtessere").size(), 1u);
    auto rows = waiting();
    EXPECT_EQ(text(rows[0]["aggiornogiacenza"]), "S");
    EXPECT_EQ(text(rows[1]["aggiornogiacenza"]), "N");
    EXPECT_EQ(text(rows[2]["aggiornogiacenza"]), "N");

    // Once the fault is gone the next run imports the rest, and the first line once only.
    store().dropRefusal(TestContext::kSales, "guasto");
    run();
    EXPECT_EQ(sales().size(), 3u);
    // Three lines of two pieces each; a first line booked again by the second run would make it 8.
    EXPECT_DOUBLE_EQ(num(article(100)["qven"]), 6);
    EXPECT_EQ(num(store().query(TestContext::kMain, "select * from clienti")[0]["punticum"]), 6);
}

// Lines without a card are written without a savepoint of their own: a failed write of one
// (on a server, answered only while the next line is under way) discards its batch, logged
// once as the batch's. Nothing is marked that the back office does not hold, and the next
// run books every line once.
TEST_F(ReceiptImport, AFailedWriteOfALineWithoutACardDiscardsItsBatch) {
    addArticle(100);
    addBarcode("8001234567890", 100);
    for (int n = 1; n <= 3; ++n)
        addLine({{"bnumer", n}, {"eanrig", "8001234567890"}, {"quantita", 2.0}});
    store().addRefusal(TestContext::kSales, "guasto", "BEFORE INSERT ON venmo", "NEW.numsco = 2",
                       "guasto iniettato");

    EXPECT_THROW(run(), db::DbError);

    const std::size_t booked = sales().size();
    EXPECT_LE(booked, 1u);
    EXPECT_DOUBLE_EQ(num(article(100)["qven"]), 2.0 * static_cast<double>(booked));
    std::size_t marked = 0;
    for (Row& r : waiting())
        if (text(r["aggiornogiacenza"]) == "S") ++marked;
    // A marked line that is not in the sales file would be lost for good, and a written one
    // without its mark would show here as well.
    EXPECT_EQ(marked, booked);
    // The error must be logged once for the batch, not once for each line that was in it.
    EXPECT_EQ(testing::countLinesWith(log(), "- ERRORE cassa 1: "), 1) << log();
    EXPECT_EQ(testing::countLinesWith(log(), "the batch is discarded"), 1) << log();

    store().dropRefusal(TestContext::kSales, "guasto");
    run();
    EXPECT_EQ(sales().size(), 3u);
    EXPECT_DOUBLE_EQ(num(article(100)["qven"]), 6);
}

// A register with nothing to import gets no header, yet its day flag is still dealt with and
// deleted. The log names the register's path just before the line ending.
TEST_F(ReceiptImport, NoWaitingLinesLogsThePathAndStillRunsTheFlagStep) {
    store().writeFile(TempStore::flagFilePath(1), "");
    run();
    EXPECT_NE(
        log().find("Non ci sono scontrini da recuperare ..." + TempStore::registerPath(1) + "\r\n"),
        std::string::npos)
        << log();
    EXPECT_FALSE(store().fileExists(TempStore::flagFilePath(1)));
    EXPECT_TRUE(headers().empty());
}

// The mark left by the first run keeps the line out of the second, so there is no second sale
// line, no empty header and no further stock movement.
TEST_F(ReceiptImport, SecondRunChangesNothing) {
    addArticle(100);
    addBarcode("8001234567890", 100);
    addLine({{"eanrig", "8001234567890"}});
    run();
    run();
    EXPECT_EQ(sales().size(), 1u);
    EXPECT_EQ(headers().size(), 1u);
    EXPECT_DOUBLE_EQ(num(article(100)["qven"]), 1);
}

TEST_F(ReceiptImport, DayFlagRegistersTodaysSaleAndIsDeleted) {
    addLine({{"bnumer", 1}, {"totrig", 12.20}, {"codrep", 3}});
    addLine({{"bnumer", 2}, {"totrig", 10.40}, {"codrep", 1}});
    store().writeFile(TempStore::flagFilePath(1), "");
    run();

    EXPECT_FALSE(store().fileExists(TempStore::flagFilePath(1)));
    auto h = headers();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(text(h[0]["regis"]), "R");
    EXPECT_NEAR(num(h[0]["totale"]), 22.60, 1e-9);
    EXPECT_DOUBLE_EQ(num(h[0]["totimp"]), 20.00);
    EXPECT_DOUBLE_EQ(num(h[0]["totiva"]), 2.60);
    EXPECT_EQ(text(h[0]["iva01"]), "22");
    EXPECT_EQ(text(h[0]["iva02"]), "04");
    EXPECT_NE(log().find("Sto registrando la vendita 1. Attendere prego ...\r\n"),
              std::string::npos);
}

// The register's clock ahead of the back office's: its header is of a later day than today.
TEST_F(ReceiptImport, DayFlagWithNoHeaderToRegisterIsDeletedWithoutRegistration) {
    addLine({{"bdator", "2025-03-11"}});
    store().writeFile(TempStore::flagFilePath(1), "");
    run();
    // The flag is used up although nothing was registered, and the header of 11 March keeps its
    // null mark and total.
    EXPECT_FALSE(store().fileExists(TempStore::flagFilePath(1)));
    auto h = headers();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_TRUE(h[0]["regis"].isNull());
    EXPECT_TRUE(h[0]["totale"].isNull());
    EXPECT_EQ(log().find("Sto registrando"), std::string::npos);
    EXPECT_EQ(log().find("registrata"), std::string::npos);
}

// The register's cash share folder is a link to a folder outside the root: its flag file is
// neither taken as the register's nor deleted, and the failure names the link.
TEST_F(ReceiptImport, DayFlagBehindALinkOutOfTheRootIsRefusedAndNotDeleted) {
    // mkdtemp() writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/qor3-elsewhere-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::filesystem::path elsewhere = tmpl;
    std::ofstream(elsewhere / "cisonodati.txt") << "";
    const auto cash = store().paths().toHost(TempStore::flagFilePath(1)).parent_path();
    // The real folder has to go first, as a link cannot be created where something already exists.
    std::filesystem::remove_all(cash);
    std::filesystem::create_symlink(elsewhere, cash);
    try {
        run();
        // A failure that does not return from the test, so the outside folder is still removed at
        // the end.
        ADD_FAILURE() << "the flag step went on";
    } catch (const platform::PlatformError& e) {
        EXPECT_NE(std::string(e.what()).find("leads outside the root folder"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "cisonodati.txt"));
    // This folder lies outside the store's root, so the test removes it itself.
    std::filesystem::remove_all(elsewhere);
}

// A register that does not answer keeps its line at "N" for a later run, and nothing is written
// for it. The flag step does not depend on the answer and deletes the file all the same.
TEST_F(ReceiptImport, UnansweringRegisterIsNotReadButItsFlagStepRuns) {
    addLine();
    store().writeFile(TempStore::flagFilePath(1), "");
    t.icmp.allReachable = false;
    run();
    EXPECT_NE(log().find("******** Cassa non collegata *******\r\n"), std::string::npos);
    EXPECT_TRUE(sales().empty());
    EXPECT_EQ(text(waiting()[0]["aggiornogiacenza"]), "N");
    EXPECT_FALSE(store().fileExists(TempStore::flagFilePath(1)));
}

// The flag file's place is derived from the register's path, and this one has too few parts for
// that. The error is passed on to the caller.
TEST_F(ReceiptImport, RegisterPathOfFewerThanFourPiecesFailsTheFlagStep) {
    store().exec(TestContext::kMain,
                 "update casse set percorsoint = 'C:\\cassa.mdb' where numero = 1");
    // With the register unreachable its lines are not read, so the exception comes from the flag
    // step and not from opening a database at the odd path.
    t.icmp.allReachable = false;
    EXPECT_THROW(run(), std::out_of_range);
}

// Register numbers run from 1 to 10, so 11 is the first one past the end; it is refused with an
// exception rather than passed over.
TEST_F(ReceiptImport, RegisterNumberOutsideTheDirectoryFails) {
    EXPECT_THROW(run(11), std::out_of_range);
}

}  // namespace
}  // namespace qor3::testing
