// Clearing the customers' marks on its own: what it returns.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/test_context.h"
#include "stages/customers/customer_stage.h"

namespace qor3::testing {
namespace {

TEST(ClearSentCustomers, ReturnsWhetherItClearedAndHowManyCustomers) {
    const struct {
        const char* name;
        std::string registerMark;            // casse.aggiornopuntidacassa of register 1
        std::vector<std::string> customers;  // clienti.trasmesso
        bool cleared;
        long marked;
    } cases[] = {
        {"a register still waits", "NONFA", {"R", "R"}, false, 0},
        {"no register waits, two customers to mark", "", {"R", "T", "R"}, true, 2},
        {"no register waits, nobody to mark", "", {"T"}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext t(1);
        t.store.exec(TestContext::kMain,
                     "update casse set aggiornopuntidacassa = ? where numero = 1",
                     {values::Value(c.registerMark)});
        int card = 0;
        for (const std::string& mark : c.customers)
            t.store.insert(TestContext::kMain, "clienti",
                           {{"tessera", std::to_string(++card)}, {"trasmesso", mark}});
        const CustomerClearing done = clearSentCustomers(t.office(), *t.log);
        EXPECT_EQ(done.cleared, c.cleared);
        EXPECT_EQ(done.customers, c.marked);
        EXPECT_TRUE(t.store.query(TestContext::kMain, "select 1 from clienti where trasmesso = 'R'")
                        .empty() == (c.cleared));
    }
}

}  // namespace
}  // namespace qor3::testing
