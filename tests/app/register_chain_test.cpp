// A register's stages as one sequence: the order of their log lines and loader starts, and
// the one recovery, case by case, line for line.

#include "app/register_chain.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/log_lines.h"
#include "fixtures/test_context.h"

namespace qor3 {
namespace {

using testing::kStamp;
using testing::TempStore;
using testing::TestContext;

// The lines of each stage on register 1 (no waiting receipt line, no customer to clear).
const std::vector<std::string> kCustomerStage = {
    "Aggiorno Clienti alla casse", "Pulisco Clienti se le casse sono tutte aggiornate"};
const std::vector<std::string> kReceiptLinesRead = {
    "Controllo se ci sono scontrini da importare dalle casse",
    "Controllo Scontrini vendita CASSA 1",
    "Non ci sono scontrini da recuperare ..." + TempStore::registerPath(1)};
const std::vector<std::string> kReceiptImport = {
    kReceiptLinesRead[0], kReceiptLinesRead[1], kReceiptLinesRead[2],
    "Lancio qor_cli2 che aggiorna il file clienti incluso i punti "};
// An error line; the text after the register is left out of the comparison.
const std::string kErrorLine = kStamp + "- ERRORE cassa 1: ";

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The log lines, with every error line cut to kErrorLine.
std::vector<std::string> comparable(const std::string& log) {
    std::vector<std::string> lines = testing::logLines(log);
    for (auto& l : lines)
        if (l.rfind(kErrorLine, 0) == 0) l = kErrorLine;
    return lines;
}

// Throws `what` at the nth yield of the event pump (counting from 1), once.
std::function<void()> failAtYield(int nth, std::string what) {
    return [nth, what, seen = 0]() mutable {
        if (++seen == nth) throw std::runtime_error(what);
    };
}

enum class Ends { Normally, WithAnError };

struct Case {
    const char* name;
    std::function<void(TestContext&)> arrange;
    Ends ends;
    std::vector<std::string> lines;
    std::vector<std::string> loaders;  // file names, in start order
};

TEST(RegisterChain, RunsTheStagesInOrderWithOneRecovery) {
    const std::string reg = TempStore::registerPath(1);
    auto waitingBarcode = [reg](TestContext& t) {
        t.store.insert(reg, "codean",
                       {{"eanare", "8000000000017"},
                        {"desart", "NEW"},
                        {"przpub", 1.5},
                        {"ivart", 4},
                        {"codrep", 1},
                        {"tipart", "0"},
                        {"flagagg", "A"}});
    };
    auto dropAtRegister = [reg](const char* table) {
        return
            [reg, table](TestContext& t) { t.store.exec(reg, std::string("DROP TABLE ") + table); };
    };
    const std::vector<Case> cases = {
        {"a clean run: article loader, then customer loader",
         waitingBarcode,
         Ends::Normally,
         join({kCustomerStage, kReceiptImport}),
         {"qor_art.exe", "qor_cli2.exe"}},
        {"the stage switched off: no recovery for the invoice import",
         [&](TestContext& t) {
             t.ctx->run.takeOverFlag = "0";
             dropAtRegister("fatte")(t);
         },
         Ends::WithAnError,
         kCustomerStage,
         {}},
        {"the register does not answer: the customer stage ends the chain",
         [](TestContext& t) { t.icmp.setReachable(1, false); },
         Ends::Normally,
         {"Aggiorno Clienti alla casse"},
         {}},
        {"a failure before the register is reached goes to the caller",
         [](TestContext& t) { t.store.exec(TestContext::kMain, "DROP TABLE codean"); },
         Ends::WithAnError,
         {},
         {}},
        {"the walk fails: the later stages run once",
         dropAtRegister("codean"),
         Ends::Normally,
         join({{kErrorLine}, kCustomerStage, kReceiptImport}),
         {"qor_cli2.exe"}},
        {"the walk fails, then the invoice import: the second failure is the caller's",
         [&](TestContext& t) {
             dropAtRegister("codean")(t);
             dropAtRegister("fatte")(t);
         },
         Ends::WithAnError,
         join({{kErrorLine}, kCustomerStage}),
         {}},
        {"the invoice import fails after a clean walk: the customer stage runs again",
         [&](TestContext& t) {
             waitingBarcode(t);
             dropAtRegister("fatte")(t);
         },
         Ends::WithAnError,
         join({kCustomerStage, {kErrorLine}, kCustomerStage}),
         {"qor_art.exe"}},
        {"the receipt import fails once after a clean walk: the second run completes",
         [&](TestContext& t) {
             waitingBarcode(t);
             t.pump.onYield = failAtYield(2, "window gone");  // the receipt import's yield
         },
         Ends::Normally,
         join({kCustomerStage, kReceiptLinesRead, {kErrorLine}, kCustomerStage, kReceiptImport}),
         {"qor_art.exe", "qor_cli2.exe"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext t{1};
        t.store.writeFile("C:\\kelvo\\qor_art.exe", "");
        t.store.writeFile("C:\\kelvo\\qor_cli2.exe", "");
        c.arrange(t);

        bool failed = false;
        try {
            runRegisterChain(*t.ctx, 1);
        } catch (const std::exception&) {
            failed = true;
        }

        EXPECT_EQ(failed, c.ends == Ends::WithAnError);
        EXPECT_EQ(comparable(t.logText()), c.lines);
        std::vector<std::string> loaders;
        for (const auto& p : t.launcher.started) loaders.push_back(p.filename().string());
        EXPECT_EQ(loaders, c.loaders);
    }
}

// Only failures the stages raise as std::exception are recovered from; anything else goes
// straight to the caller (the cycle logs it as an unknown error).
TEST(RegisterChain, RecoversFromStandardExceptionsOnly) {
    TestContext t{1};
    t.pump.onYield = [] { throw 42; };

    EXPECT_THROW(runRegisterChain(*t.ctx, 1), int);

    EXPECT_TRUE(testing::logLines(t.logText()).empty());
}

}  // namespace
}  // namespace qor3
