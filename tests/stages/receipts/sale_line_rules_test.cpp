// Rules of the sale line that the books depend on: the article-line mark, the net amount in
// cents, the resolved quantity of a price-embedded code and of a pack, the points of a card
// movement; and what the import does with a line that the register rewrites or takes back
// while a batch is being written.

#include <string>
#include <vector>

#include "app/register_chain.h"
#include "fixtures/fault_vfs.h"
#include "stages/receipts/receipt_store.h"

namespace qor3::testing {
namespace {

using values::Value;

class SaleLineRules : public ReceiptStore {};

// Department 3 has VAT 22 in the standard store, so a line without a catalogue code is
// split at 22 %.
TEST_F(SaleLineRules, ArticleMarkUpToType10AndNetRoundedToCents) {
    struct Case {
        const char* name;
        int tiporecord;
        double totrig;
        const char* tipmov;
        double net;  // totrig x 100 / 122, rounded to 2 decimals
    } cases[] = {
        {"type 1", 1, 1.00, "AR", 0.82},                           // 0.81967...
        {"type 10, the last article type", 10, 2.00, "AR", 1.64},  // 1.63934...
        {"type 11", 11, 0.05, " ", 0.04},                          // 0.04098...
        {"type 23", 23, 3.33, " ", 2.73},                          // 2.72950...
        {"a return", 1, -1.00, "AR", -0.82},
    };
    int n = 0;
    for (const Case& c : cases)
        addLine({{"bnumer", ++n}, {"tiporecord", c.tiporecord}, {"totrig", c.totrig}});
    run();

    auto lines = sales();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        EXPECT_EQ(text(lines[k]["tipmov"]), cases[k].tipmov);
        EXPECT_EQ(text(lines[k]["iva"]), "22");
        EXPECT_DOUBLE_EQ(num(lines[k]["totrig"]), cases[k].net);
        EXPECT_DOUBLE_EQ(num(lines[k]["totiva"]), cases[k].totrig);
    }
}

// The catalogue holds the price-embedded code with zeros for the price digits; the quantity
// sold is the line's price over the catalogue price, rounded to 3 decimals with halves to
// the even neighbour, and that quantity is what the line, its cost and the stock take.
TEST_F(SaleLineRules, PriceEmbeddedQuantityRoundedToThreeDecimalsHalfEven) {
    struct Case {
        const char* name;
        double prezzo, przpub;
        double quantity;
    } cases[] = {
        {"a half goes to the even neighbour", 0.25, 4.0, 0.062},  // 0.0625
        {"a third", 1.0, 3.0, 0.333},
        {"two thirds", 2.0, 3.0, 0.667},
    };
    // Article 201, 202, ... with the price-embedded codes 2001231..., 2001232..., ...
    int k = 0;
    for (const Case& c : cases) {
        ++k;
        const std::string prefix = "200123" + std::to_string(k);
        addArticle(200 + k, {{"przpub", c.przpub}, {"cofart", 2.0}, {"qinv", 10.0}});
        addBarcode(prefix + "000007", 200 + k);
        addLine({{"bnumer", k},
                 {"eanrig", prefix + "003008"},
                 {"prezzo", c.prezzo},
                 {"totrig", c.prezzo}});
    }
    run();

    auto lines = sales();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.name);
        const auto codart = static_cast<std::int64_t>(201 + n);
        EXPECT_EQ(num(lines[n]["articoli"]), static_cast<double>(codart));
        EXPECT_DOUBLE_EQ(num(lines[n]["quantita"]), c.quantity);
        EXPECT_NEAR(num(lines[n]["totcos"]), 2.0 * c.quantity, 1e-9);
        Row a = article(codart);
        EXPECT_NEAR(num(a["qven"]), c.quantity, 1e-9);
        EXPECT_NEAR(num(a["qgia"]), 10.0 - c.quantity, 1e-9);
        EXPECT_NEAR(num(a["qultven"]), c.quantity, 1e-9);
    }
}

// A pack barcode (pezzix 6) sold twice: 12 pieces on the line, the article, its barcode row
// and its last sale; the register's own quantity 2 stays in colli.
TEST_F(SaleLineRules, StockTakesThePiecesOfThePack) {
    addArticle(100, {{"qinv", 50.0}, {"qven", 0.0}});
    addBarcode("8001234567890", 100,
               {{"pezzix", 6.0}, {"einv", 20.0}, {"eacq", 0.0}, {"eres", 0.0}, {"even", 1.0}});
    addLine({{"eanrig", "8001234567890"}, {"quantita", 2.0}});
    run();

    auto lines = sales();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_DOUBLE_EQ(num(lines[0]["quantita"]), 12);
    EXPECT_DOUBLE_EQ(num(lines[0]["colli"]), 2);
    Row a = article(100);
    EXPECT_DOUBLE_EQ(num(a["qven"]), 12);
    EXPECT_DOUBLE_EQ(num(a["qgia"]), 50 - 12);
    EXPECT_DOUBLE_EQ(num(a["qultven"]), 12);
    Row b = barcode("8001234567890");
    EXPECT_DOUBLE_EQ(num(b["even"]), 1 + 12);
    EXPECT_DOUBLE_EQ(num(b["egia"]), 20 - 13);
}

// The customer's points are the line's quantity as a 16-bit number (halves to even); the
// card movement keeps the quantity as the register wrote it.
TEST_F(SaleLineRules, CardMovementKeepsTheLinesQuantity) {
    store().insert(TestContext::kMain, "clienti",
                   {{"codice", 1}, {"tessera", "CARD1"}, {"punticum", 10}, {"puntisca", 4}});
    struct Case {
        const char* name;
        int tiporecord;
        double quantita;
    } cases[] = {{"earned, a half", 23, 2.5}, {"redeemed, a fraction", 24, 3.75}};
    int n = 0;
    for (const Case& c : cases)
        addLine({{"bnumer", ++n},
                 {"tiporecord", c.tiporecord},
                 {"tessera", "CARD1"},
                 {"quantita", c.quantita}});
    run();

    auto moves = store().query(TestContext::kLoyalty, "select * from movtessere order by numsco");
    ASSERT_EQ(moves.size(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        EXPECT_DOUBLE_EQ(num(moves[k]["punti"]), cases[k].quantita);
        EXPECT_EQ(num(moves[k]["tipo"]), cases[k].tiporecord);
        EXPECT_EQ(text(moves[k]["tessera"]), "CARD1");
    }
    auto c = store().query(TestContext::kMain, "select * from clienti");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(num(c[0]["punticum"]), 10 + 2);  // 2.5 to the even 2
    EXPECT_EQ(num(c[0]["puntisca"]), 4 + 4);   // 3.75 to 4
    EXPECT_EQ(num(c[0]["puntisal"]), 12 - 8);
}

// The fault file system is installed before any connection of the store opens.
struct WithFaultVfs {
    FaultVfs vfs;
};
class RegisterRewritesALine : public WithFaultVfs, public ReceiptStore {
  protected:
    RegisterRewritesALine() : ReceiptStore(3, vfs.name()) {}
};

// The register rewrites receipt 1 (a new time) after the batch has read it, while the back
// office commits it: the old line's sale line is written, but the line the register now
// holds is not the one imported, so it stays waiting; the next run imports it as it now
// stands. Its neighbour in the batch, unchanged, is marked.
TEST_F(RegisterRewritesALine, ALineRewrittenDuringItsBatchStaysWaitingAndIsImportedNextRun) {
    QOR3_FILES_ONLY("the register's change is made at a sync of the back office's file");
    addLine({{"bnumer", 1}, {"bora", "14:05:09"}});
    addLine({{"bnumer", 2}, {"bora", "14:07:00"}});
    bool rewritten = false;
    vfs.armAction(FaultVfs::Op::Sync, 1, "/C/kelvo/", [&] {
        store().exec(TempStore::registerPath(1),
                     "update movimenti set bora = '14:06:00' where bnumer = 1");
        rewritten = true;
    });
    run();
    vfs.disarm();
    ASSERT_TRUE(rewritten) << "the back office made no sync";

    auto rows = waiting();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(text(rows[0]["bora"]), "14:06:00");
    EXPECT_EQ(text(rows[0]["aggiornogiacenza"]), "N") << "not the line that was imported";
    EXPECT_EQ(text(rows[1]["aggiornogiacenza"]), "S");
    auto lines = sales();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(num(lines[0]["orainsec"]), 14 * 3600 + 5 * 60 + 9);

    run();
    rows = waiting();
    EXPECT_EQ(text(rows[0]["aggiornogiacenza"]), "S");
    lines = sales();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(num(lines[2]["numsco"]), 1);
    EXPECT_EQ(text(lines[2]["ora"]), "14:06:00");
    EXPECT_EQ(num(lines[2]["orainsec"]), 14 * 3600 + 6 * 60);
}

// Lines are read from the register a thousand at a time. The register takes back a line of
// the second thousand ("E") while the first is being committed: that line is still
// imported, with its last sale, but its pieces are not taken off the stock.
TEST_F(RegisterRewritesALine, ALineTakenBackBeforeItIsReadBooksNoStock) {
    QOR3_FILES_ONLY("the register's change is made at a sync of the back office's file");
    constexpr int kLines = 1002;  // the last is read after the first thousand is committed
    addArticle(100, {{"qinv", 5000.0}, {"qven", 0.0}});
    addBarcode("8001234567890", 100, {{"einv", 5000.0}, {"even", 0.0}});
    std::vector<std::pair<std::string, Row>> lines;
    for (int n = 1; n <= kLines; ++n)
        lines.push_back({"movimenti",
                         {{"bflag3", "S"},
                          {"aggiornogiacenza", "N"},
                          {"bdator", "2025-03-10"},
                          {"bnumer", n},
                          {"bora", "14:05:09"},
                          {"bns", 1},
                          {"eanrig", "8001234567890"},
                          {"codrep", 3},
                          {"descrizione", "ACQUA"},
                          {"quantita", 1.0},
                          {"prezzo", 1.22},
                          {"totrig", 1.22},
                          {"sconto", 0.0},
                          {"operatore", 7},
                          {"tiporecord", 1},
                          {"numcassa", 1},
                          {"bflag1", " "}}});
    store().insert(TempStore::registerPath(1), lines);
    bool takenBack = false;
    vfs.armAction(FaultVfs::Op::Sync, 1, "/C/kelvo/", [&] {
        store().exec(TempStore::registerPath(1),
                     "update movimenti set aggiornogiacenza = 'E' where bnumer = ?",
                     {Value(kLines)});
        takenBack = true;
    });
    run();
    vfs.disarm();
    ASSERT_TRUE(takenBack);

    EXPECT_EQ(sales().size(), static_cast<std::size_t>(kLines));
    Row a = article(100);
    EXPECT_DOUBLE_EQ(num(a["qven"]), kLines - 1);
    EXPECT_DOUBLE_EQ(num(a["qgia"]), 5000 - (kLines - 1));
    EXPECT_DOUBLE_EQ(num(a["qultven"]), kLines);
    EXPECT_DOUBLE_EQ(num(barcode("8001234567890")["even"]), kLines - 1);
}

}  // namespace
}  // namespace qor3::testing
