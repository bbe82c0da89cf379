// The day counters of a register: counts add up within a day and start again from zero on
// the first count of another day.

#include "run/register_status.h"

#include <gtest/gtest.h>

#include "fixtures/test_context.h"

namespace qor3 {
namespace {

using testing::TestContext;

TEST(CountToday, CountsAddUpWithinADayAndStartAgainOnAnother) {
    const struct {
        const char* name;
        platform::LocalTime at;
        long lines, barcodes;            // counted
        long linesToday, barcodesToday;  // expected after counting
    } steps[] = {
        {"first count", {2025, 3, 10, 9, 0, 0}, 3, 0, 3, 0},
        {"same day", {2025, 3, 10, 23, 59, 59}, 2, 4, 5, 4},
        {"past midnight", {2025, 3, 11, 0, 0, 1}, 0, 1, 0, 1},
        {"same day again", {2025, 3, 11, 8, 0, 0}, 6, 0, 6, 1},
        {"next month", {2025, 4, 11, 8, 0, 0}, 1, 0, 1, 0},
        {"same day of the next year", {2026, 4, 11, 8, 0, 0}, 0, 2, 0, 2},
    };
    TestContext t(1);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        t.clock.t = s.at;
        countToday(*t.ctx, 1, s.lines, s.barcodes);
        EXPECT_EQ(t.ctx->run.status[1].linesToday, s.linesToday);
        EXPECT_EQ(t.ctx->run.status[1].barcodesToday, s.barcodesToday);
    }
}

TEST(CountToday, OtherRegistersKeepTheirCounts) {
    TestContext t(3);
    t.clock.t = {2025, 3, 10, 22, 0, 0};
    countToday(*t.ctx, 1, 1, 1);
    countToday(*t.ctx, 2, 4, 0);
    t.clock.t = {2025, 3, 11, 6, 0, 0};
    countToday(*t.ctx, 1, 2, 0);
    EXPECT_EQ(t.ctx->run.status[1].linesToday, 2);
    EXPECT_EQ(t.ctx->run.status[1].barcodesToday, 0);
    // Register 2 has counted nothing today yet: its counts roll over on its own next count.
    EXPECT_EQ(t.ctx->run.status[2].linesToday, 4);
    countToday(*t.ctx, 2, 0, 0);
    EXPECT_EQ(t.ctx->run.status[2].linesToday, 0);
}

}  // namespace
}  // namespace qor3
