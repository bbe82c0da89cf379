// The register directory: a register's database path from `casse`.`percorsoint`.

#include <gtest/gtest.h>

#include "fixtures/test_context.h"
#include "registers/registers.h"

namespace qor3 {
namespace {

using testing::TestContext;
using values::Value;

// Each case runs on a fresh context, so one stored path cannot leak into the next. Blanks are cut
// at the ends only: two before and three after the path go, while the one inside "my share" stays.
// Null and empty text both give an empty path.
TEST(RegisterDatabasePath, TakesTheRegistersOwnRowTrimmedOfBlanks) {
    const struct {
        const char* name;
        Value stored;  // percorsoint of register 2
        std::string expected;
    } cases[] = {
        {"as stored", "\\\\127.0.0.2\\cassa\\archivi\\cassa.mdb",
         "\\\\127.0.0.2\\cassa\\archivi\\cassa.mdb"},
        {"blanks around", "  \\\\127.0.0.2\\cassa\\c.mdb   ", "\\\\127.0.0.2\\cassa\\c.mdb"},
        {"blanks inside kept", " \\\\127.0.0.2\\my share\\c.mdb ",
         "\\\\127.0.0.2\\my share\\c.mdb"},
        {"Null", Value::null(), ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext tc(3);
        tc.store.exec(TestContext::kMain, "UPDATE casse SET percorsoint = ? WHERE numero = 2",
                      {c.stored});
        EXPECT_EQ(registerDatabasePath(tc.ctx->backOffice(), 2), c.expected);
        // The neighbours keep their own rows.
        EXPECT_EQ(registerDatabasePath(tc.ctx->backOffice(), 1),
                  testing::TempStore::registerPath(1));
        EXPECT_EQ(registerDatabasePath(tc.ctx->backOffice(), 3),
                  testing::TempStore::registerPath(3));
    }
}

TEST(RegisterDatabasePath, RegisterWithoutRowHasNoPath) {
    TestContext tc(2);
    // Register 3 is one past the two set up here and 0 lies below the first. Both give an empty
    // path rather than an exception, the same answer as a row holding Null.
    EXPECT_EQ(registerDatabasePath(tc.ctx->backOffice(), 3), "");
    EXPECT_EQ(registerDatabasePath(tc.ctx->backOffice(), 0), "");
}

TEST(RegisterDatabasePath, MissingMainDatabaseIsRaisedToTheCaller) {
    TestContext tc(1);
    tc.ctx->settings.mainDbPath = "C:\\nowhere\\dati.mdb";
    tc.session->setBackOffice(tc.ctx->settings.mainDbPath, TestContext::kSales,
                              TestContext::kLoyalty);
    // A missing database raises, so it cannot be mistaken for the empty path of a register without
    // a row.
    EXPECT_THROW(registerDatabasePath(tc.ctx->backOffice(), 1), std::exception);
}

}  // namespace
}  // namespace qor3
