#pragma once
// A standard store (TestContext) with helpers to put articles, barcodes and waiting receipt
// lines in it, run the receipt import for a register and read the results back.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/register_chain.h"
#include "fixtures/test_context.h"

namespace qor3::testing {

class ReceiptStore : public ::testing::Test {
  protected:
    explicit ReceiptStore(int registers = 3, const std::string& vfs = {})
        : t(registers, true, vfs) {}

    // GoogleTest builds a new fixture object for each test, so no rows pass from one test to the
    // next through this member.
    TestContext t;
    Context& ctx() { return *t.ctx; }
    TempStore& store() { return t.store; }

    // An article with the given fields over neutral defaults.
    void addArticle(std::int64_t codart, Row fields = {}) {
        Row row{{"codart", codart},      {"desart", "ARTICOLO " + std::to_string(codart)},
                {"umart", "PZ"},         {"przpub", 1.0},
                {"ivart", 22},           {"cofart", 1.0},
                {"cosmp", 1.0},          {"codrep", 3},
                {"desrep", "DROGHERIA"}, {"qinv", 100.0},
                {"qultven", 0.0}};
        // Given fields are applied last and win over the defaults, even over codart itself.
        for (auto& [k, v] : fields) row[k] = v;
        store().insert(TestContext::kMain, "listi01", row);
    }
    // Adds no article: a test that needs the pair also calls addArticle with codare as its codart.
    void addBarcode(const std::string& ean, std::int64_t codare, Row fields = {}) {
        Row row{{"eanare", ean}, {"codare", codare}, {"desart", "BARCODE " + ean}};
        for (auto& [k, v] : fields) row[k] = v;
        store().insert(TestContext::kMain, "codean", row);
    }
    // A waiting receipt line of today, type 1, one piece of an unknown code.
    void addLine(Row fields = {}, int reg = 1) {
        Row row{{"bflag3", "S"},
                {"aggiornogiacenza", "N"},
                {"bdator", "2025-03-10"},
                {"bnumer", 1},
                {"bora", "14:05:09"},
                {"bns", 1},
                {"eanrig", "8009999999999"},
                {"codrep", 3},
                {"descrizione", "VARIE"},
                {"quantita", 1.0},
                {"prezzo", 1.22},
                {"totrig", 1.22},
                {"sconto", 0.0},
                {"operatore", 7},
                {"tiporecord", 1},
                {"numcassa", reg},
                {"bflag1", " "}};
        // A numcassa given here changes the column only; the database written to still follows
        // reg.
        for (auto& [k, v] : fields) row[k] = v;
        store().insert(TempStore::registerPath(reg), "movimenti", row);
    }

    // A sale line already in the sales database: by default the one written for receipt 5,
    // line 2 of register 1 at 14:05:09 on 2025-03-10, under sale 1.
    void addSaleLine(Row fields = {}) {
        // orainsec is the time in seconds since midnight: 14 * 3600 + 5 * 60 + 9 = 50709.
        Row row{{"bannoc", 2025}, {"bnumer", 1}, {"bns", 1},      {"bdator", "2025-03-10"},
                {"cassa", 1},     {"numsco", 5}, {"numscons", 2}, {"orainsec", 50709}};
        for (auto& [k, v] : fields) row[k] = v;
        // Only the line is inserted, with no vente header for its bnumer.
        store().insert(TestContext::kSales, "venmo", row);
    }

    std::int16_t run(std::int16_t reg = 1) { return runReceiptSteps(ctx(), reg); }

    std::vector<Row> sales() {
        return store().query(TestContext::kSales, "select * from venmo order by bnumer, bns");
    }
    // Ordered by number, so tests can pick a header by index.
    std::vector<Row> headers() {
        return store().query(TestContext::kSales, "select * from vente order by numero");
    }
    // Returns marked lines too, as nothing filters on aggiornogiacenza; tests rely on this to
    // check the marks after a run.
    std::vector<Row> waiting(int reg = 1) {
        return store().query(TempStore::registerPath(reg),
                             "select * from movimenti order by bnumer, bns");
    }
    Row article(std::int64_t codart) {
        auto rows = store().query(TestContext::kMain, "select * from listi01 where codart = ?",
                                  {values::Value(codart)});
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value; execution goes on, so the empty case needs its own result below.
        EXPECT_EQ(rows.size(), 1u) << "article " << codart;
        return rows.empty() ? Row{} : rows.front();
    }
    Row barcode(const std::string& ean) {
        auto rows = store().query(TestContext::kMain, "select * from codean where eanare = ?",
                                  {values::Value(ean)});
        EXPECT_EQ(rows.size(), 1u) << "barcode " << ean;
        return rows.empty() ? Row{} : rows.front();
    }
    std::string log() { return t.logText(); }
};

inline double num(const values::Value& v) { return v.toDouble(); }
// A null gets a visible text, so a failed comparison tells it from an empty string.
inline std::string text(const values::Value& v) { return v.isNull() ? "<Null>" : v.toText(); }

}  // namespace qor3::testing
