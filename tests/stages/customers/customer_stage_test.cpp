#include "stages/customers/customer_stage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/register_chain.h"
#include "fixtures/log_lines.h"
#include "fixtures/test_context.h"
#include "values/value.h"

namespace qor3 {
namespace {

using testing::TempStore;
using testing::TestContext;
using values::Value;

constexpr const char* kStageLine = "Aggiorno Clienti alla casse";
constexpr const char* kCleanupLine = "Pulisco Clienti se le casse sono tutte aggiornate";
constexpr const char* kDoneLine = "Operazione Pulisco Clienti terminata con successo";

std::vector<std::string> marks(TestContext& t) {
    std::vector<std::string> m;
    for (auto& r :
         t.store.query(TestContext::kMain, "select trasmesso from clienti order by {rowkey}"))
        m.push_back(r.at("trasmesso").isNull() ? "<Null>" : r.at("trasmesso").toText());
    return m;
}

void addCustomers(TestContext& t, const std::vector<std::string>& trasmesso) {
    // The counter is raised before use, so the cards run from 1001 and no two customers of a case
    // share one.
    int card = 1000;
    for (const auto& m : trasmesso)
        t.store.insert(TestContext::kMain, "clienti",
                       {{"tessera", std::to_string(++card)}, {"trasmesso", m}});
}

TEST(ClearSentCustomers, CleansOnlyWhenNoRegisterWaits) {
    struct Case {
        const char* name;
        std::vector<std::string> registerMarks;  // aggiornopuntidacassa of registers 1, 2
        std::vector<std::string> customers;
        std::vector<std::string> expected;
        int cleanupLines, doneLines;
    };
    const std::vector<Case> cases = {
        {"a register still waits", {"", "NONFA"}, {"R", "R", "T"}, {"R", "R", "T"}, 0, 0},
        {"nothing waits, no customer marked", {"", ""}, {"T", "T"}, {"T", "T"}, 1, 0},
        {"nothing waits, three marked", {"", ""}, {"R", "T", "R", "R"}, {"T", "T", "T", "T"}, 1, 1},
        {"marks are whole texts", {"nonfa", "NONFA "}, {"R", "r"}, {"T", "r"}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext t{2};
        for (int n = 1; n <= 2; ++n)
            t.store.exec(TestContext::kMain,
                         "update casse set aggiornopuntidacassa = ? where numero = ?",
                         {c.registerMarks[static_cast<std::size_t>(n - 1)], n});
        addCustomers(t, c.customers);

        clearSentCustomers(t.office(), *t.log);

        EXPECT_EQ(marks(t), c.expected);
        const std::string log = t.logText();
        EXPECT_EQ(testing::countLine(log, kCleanupLine), c.cleanupLines);
        EXPECT_EQ(testing::countLine(log, kDoneLine), c.doneLines);
        EXPECT_EQ(testing::logLines(log).size(),
                  static_cast<std::size_t>(c.cleanupLines + c.doneLines));
    }
}

// The invoice import is the next link; a register without an invoice table makes it fail,
// which shows whether the stage handed on.
TEST(SendCustomersToRegister, HandsOnOnlyWhileTheRegisterAnswers) {
    struct Case {
        const char* name;
        bool answers;
    };
    for (const Case c : {Case{"answers", true}, Case{"stopped answering", false}}) {
        SCOPED_TRACE(c.name);
        TestContext t{1};
        t.icmp.setReachable(1, c.answers);
        addCustomers(t, {"R"});
        t.store.exec(TempStore::registerPath(1), "DROP TABLE fatte");

        if (c.answers)
            EXPECT_ANY_THROW(runFromCustomerStage(*t.ctx, 1));
        else
            EXPECT_NO_THROW(runFromCustomerStage(*t.ctx, 1));

        const std::string log = t.logText();
        EXPECT_EQ(testing::countLine(log, kStageLine), 1);
        // The reset runs before the import fails, and its change from "R" to "T" outlasts the
        // exception.
        EXPECT_EQ(testing::countLine(log, kCleanupLine), c.answers ? 1 : 0);
        EXPECT_EQ(marks(t), (std::vector<std::string>{c.answers ? "T" : "R"}));
    }
}

TEST(SendCustomersToRegister, RegisterNumberOutsideTheTableFails) {
    TestContext t{1};
    EXPECT_THROW(runFromCustomerStage(*t.ctx, 11), std::out_of_range);
    EXPECT_THROW(runFromCustomerStage(*t.ctx, -1), std::out_of_range);
    EXPECT_TRUE(t.icmp.sent.empty());
}

}  // namespace
}  // namespace qor3
