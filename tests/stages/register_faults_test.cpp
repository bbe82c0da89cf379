// The article stage and the invoice import on a file system that fails: a write, a sync or
// an open of the back office's files or of the register's database fails at one point after
// another of a register's chain ("disk full" that stays, or a single I/O error). After each
// faulty run no invoice is partly copied (its header has all its lines, its counter is raised
// only with it) and no register barcode is marked "T" without its barcode row and article in
// the back office; then a clean run leaves the books of a run without faults.

#include <gtest/gtest.h>

#include <cctype>
#include <exception>
#include <map>
#include <ostream>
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

const std::string kRegister = TempStore::registerPath(1);

// Invoices at register 1: number, type, lines. FT 20 and FA 20 share a number.
struct Invoice {
    int numero;
    const char* tipo;
    int lines;
};
const Invoice kInvoices[] = {{20, "FT", 3}, {20, "FA", 2}, {21, "FT", 1}, {22, "FT", 0}};
const std::map<std::string, int> kCountersBefore = {{"FT", 19}, {"FA", 5}};

void fillStore(TempStore& s) {
    // An article with a barcode that a register made, and the register's new price for it;
    // five barcodes new to the back office.
    s.insert(TestContext::kMain, "listi01",
             {{"codart", 500}, {"desart", "OLIO"}, {"przpub", 4.0}, {"ivart", 4}, {"codrep", 1}});
    s.insert(TestContext::kMain, "codean",
             {{"eanare", "8000000000024"}, {"codare", 500}, {"aggi", "A"}, {"pezzix", 2.0}});
    std::vector<std::pair<std::string, Row>> reg;
    reg.push_back({"codean",
                   {{"eanare", "8000000000024"},
                    {"desart", "OLIO NUOVO"},
                    {"przpub", 4.5},
                    {"ivart", 4},
                    {"codrep", 1},
                    {"tipart", "0"},
                    {"flagagg", "A"}}});
    for (int k = 1; k <= 5; ++k)
        reg.push_back({"codean",
                       {{"eanare", "800000000010" + std::to_string(k)},
                        {"desart", "NUOVO " + std::to_string(k)},
                        {"przpub", 1.0 + k},
                        {"ivart", 22},
                        {"codrep", 3},
                        {"tipart", "0"},
                        {"flagagg", "A"}}});
    for (const Invoice& inv : kInvoices) {
        reg.push_back({"fatte",
                       {{"anno", 2025},
                        {"numero", inv.numero},
                        {"codtipdoc", inv.tipo},
                        {"fl1ts", "F"},
                        {"dataor", "2025-03-10"},
                        {"totale", 10.0 * inv.lines}}});
        for (int bns = 1; bns <= inv.lines; ++bns)
            reg.push_back({"fatmo",
                           {{"bnumer", inv.numero},
                            {"bannoc", 2025},
                            {"codtipdoc", inv.tipo},
                            {"bns", bns},
                            {"descrizione", std::string(inv.tipo) + " riga " + std::to_string(bns)},
                            {"quantita", 1.0},
                            {"prezzo", 10.0},
                            {"totrig", 10.0}}});
    }
    s.insert(kRegister, reg);
    for (const auto& [tipo, ultnum] : kCountersBefore)
        s.insert(TestContext::kMain, "numeri",
                 {{"codutente", 1}, {"anno", 2025}, {"tipo", tipo}, {"ultnum", ultnum}});
}

// Everything the two stages write, in a fixed order.
std::vector<Row> books(TempStore& s) {
    std::vector<Row> rows;
    auto add = [&](const std::string& file, const std::string& sql) {
        for (Row& r : s.query(file, sql)) rows.push_back(std::move(r));
    };
    add(TestContext::kMain, "select * from listi01 order by codart");
    add(TestContext::kMain, "select * from codean order by eanare");
    add(TestContext::kMain, "select * from fatte order by numero, codtipdoc");
    add(TestContext::kMain, "select * from fatmo order by bnumer, codtipdoc, bns");
    add(TestContext::kMain, "select * from numeri order by tipo");
    add(kRegister, "select * from codean order by eanare");
    return rows;
}

// No invoice partly copied, no counter raised without its invoice, no barcode marked
// without its rows.
void expectWholeOrNothing(TempStore& s) {
    std::map<std::string, int> highest = kCountersBefore;
    for (const Invoice& inv : kInvoices) {
        SCOPED_TRACE(std::string(inv.tipo) + " " + std::to_string(inv.numero));
        const auto head =
            s.query(TestContext::kMain, "select 1 from fatte where numero = ? and codtipdoc = ?",
                    {Value(inv.numero), Value(inv.tipo)});
        const auto lines =
            s.query(TestContext::kMain, "select 1 from fatmo where bnumer = ? and codtipdoc = ?",
                    {Value(inv.numero), Value(inv.tipo)});
        EXPECT_LE(head.size(), 1u);
        EXPECT_EQ(lines.size(), head.empty() ? 0u : static_cast<std::size_t>(inv.lines));
        if (!head.empty() && inv.numero > highest[inv.tipo]) highest[inv.tipo] = inv.numero;
    }
    for (const auto& [tipo, ultnum] : highest) {
        SCOPED_TRACE("counter " + tipo);
        const auto c =
            s.query(TestContext::kMain, "select ultnum from numeri where tipo = ?", {Value(tipo)});
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(c[0].at("ultnum").toDouble(), ultnum);
    }
    for (const Row& r : s.query(kRegister, "select eanare, flagagg from codean")) {
        SCOPED_TRACE("barcode " + r.at("eanare").toText());
        const auto rows = s.query(TestContext::kMain,
                                  "select b.codare, a.codart from codean b left join listi01 a "
                                  "on a.codart = b.codare where b.eanare = ?",
                                  {r.at("eanare")});
        EXPECT_LE(rows.size(), 1u) << "one barcode row per code";
        if (r.at("flagagg") == Value("T")) {
            ASSERT_EQ(rows.size(), 1u) << "marked without its barcode row";
            EXPECT_FALSE(rows[0].at("codart").isNull()) << "marked without its article";
        }
    }
    // Every article made from a register barcode has its barcode row.
    const auto orphans = s.query(TestContext::kMain,
                                 "select codart from listi01 a where not exists (select 1 from "
                                 "codean b where b.codare = a.codart)");
    EXPECT_TRUE(orphans.empty()) << "an article without its barcode row";
}

// One chain of register 1 as the cycle runs it: an error is contained, the databases are
// closed at the end.
void chainOnce(TestContext& t) {
    t.ctx->run.registerWorked.assign(2, false);
    try {
        runRegisterChain(*t.ctx, 1);
    } catch (const std::exception&) {
    }
    t.ctx->db.closeAll();
}

using Case = FaultCase;

class RegisterFaults : public ::testing::TestWithParam<Case> {
  protected:
    FaultVfs vfs;  // before the session of every run, gone after the last
};

TEST_P(RegisterFaults, NoInvoiceOrBarcodeHalfTakenOverAndACleanRunMendsTheBooks) {
    const Case& c = GetParam();
    if (c.onBackOffice()) QOR3_FILES_ONLY("a fault of the back office's files");
    std::vector<Row> expected;
    int operations = 0;
    {
        TestContext t(1, true, vfs.name());
        fillStore(t.store);
        vfs.arm({c.op, 0, c.error, false, c.files});
        chainOnce(t);
        operations = vfs.count(c.op);
        vfs.disarm();
        expectWholeOrNothing(t.store);
        expected = books(t.store);
    }
    ASSERT_GT(operations, 0) << "the chain made no such operation on " << c.files;

    for (int nth = 1; nth <= operations; nth += nth < 30 ? 1 : 1 + operations / 20) {
        SCOPED_TRACE(c.name + ": operation " + std::to_string(nth) + " of " +
                     std::to_string(operations) + " fails");
        TestContext t(1, true, vfs.name());
        fillStore(t.store);
        vfs.arm({c.op, nth, c.error, c.persistent, c.files});
        chainOnce(t);
        const bool failed = vfs.failures() > 0;
        vfs.disarm();
        EXPECT_TRUE(failed);
        expectWholeOrNothing(t.store);
        chainOnce(t);
        EXPECT_EQ(books(t.store), expected);
        if (::testing::Test::HasFailure()) break;  // one failing point tells enough
    }
}

INSTANTIATE_TEST_SUITE_P(Points, RegisterFaults, standardFaultCases(), faultCaseName);

}  // namespace
}  // namespace qor3::testing
